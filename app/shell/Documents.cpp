#include "app/shell/Documents.h"

#include <utility>
#include <vector>

CMeasDocument::CMeasDocument(CDataManager& data, CDataManager::RecordGroup group, ShowChange show)
    : m_Data(data), m_Group(group), m_Show(show) {
  m_Data.AddChangeListener(this);
}

CMeasDocument::~CMeasDocument() { m_Data.RemoveChangeListener(this); }

void CMeasDocument::TellAtNextNotice(uint32_t message, plat::WPARAM w, plat::LPARAM l) { m_Next = {message, w, l}; }

void CMeasDocument::GroupAnnounced(CDataManager::RecordGroup group, unsigned what) {
  if (group != m_Group) return;
  // Taken first: the handler may announce again, and then it is a plain update.
  const std::optional<Message> next = std::exchange(m_Next, std::nullopt);
  ++m_NoticesShown;
  // A view may close its window while it redraws: walk a copy.
  const std::vector<plat::ui::View*> views = Views();
  for (plat::ui::View* v : views) {
    if (next)
      plat::SendMessage(v->GetSafeHwnd(), next->message, next->w, next->l);
    else if (m_Show != nullptr)
      m_Show(*v, what);
  }
}
