#pragma once
// The program's documents: one kind per window. They hold no data of their
// own (the data manager does); the views find the data through it. A
// measurement window's document listens to the data manager's change notices
// of its record group and brings its views up to date.
#include <cstdint>
#include <optional>

#include "app/data/DataManager.h"
#include "platform/core/message.h"
#include "platform/ui/docview.h"

class CLumivexDoc : public plat::ui::Document {};

class CMeasDocument : public plat::ui::Document, private CDataManager::ChangeListener {
 public:
  // A view's display update: it redraws what the group's display series hold.
  using ShowChange = void (*)(plat::ui::View& view, unsigned what);

  CMeasDocument(CDataManager& data, CDataManager::RecordGroup group, ShowChange show);
  ~CMeasDocument() override;
  CMeasDocument(const CMeasDocument&) = delete;
  CMeasDocument& operator=(const CMeasDocument&) = delete;

  // At the next notice of its group the views are sent this message (a
  // load, a measurement's progress) in place of their display update: its
  // handler redraws, once.
  void TellAtNextNotice(uint32_t message, plat::WPARAM w = 0, plat::LPARAM l = 0);
  // Notices of its group that reached its views.
  int NoticesShown() const { return m_NoticesShown; }

 private:
  struct Message {
    uint32_t message;
    plat::WPARAM w;
    plat::LPARAM l;
  };
  void GroupAnnounced(CDataManager::RecordGroup group, unsigned what) override;

  CDataManager& m_Data;
  CDataManager::RecordGroup m_Group;
  ShowChange m_Show;
  std::optional<Message> m_Next;
  int m_NoticesShown = 0;
};

class CSpectMeasDoc : public CMeasDocument {
  using CMeasDocument::CMeasDocument;
};
class CLifetimeMeasDoc : public CMeasDocument {
  using CMeasDocument::CMeasDocument;
};
class CIRFMeasDoc : public CMeasDocument {
  using CMeasDocument::CMeasDocument;
};
class CAnisotropyMeasDoc : public CMeasDocument {
  using CMeasDocument::CMeasDocument;
};
