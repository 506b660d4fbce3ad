#pragma once
// Stands in for a view's document in the shell: after a change notice of the
// records the view draws, the view takes the change.
#include "app/data/DataManager.h"
#include "app/views/common/MeasViewBase.h"

namespace views_test {

class NoticeRoute : public CDataManager::ChangeListener {
 public:
  NoticeRoute(CDataManager& data, CDataManager::RecordGroup group, CMeasViewBase& view)
      : data_(data), group_(group), view_(view) {
    data_.AddChangeListener(this);
  }
  ~NoticeRoute() { data_.RemoveChangeListener(this); }
  NoticeRoute(const NoticeRoute&) = delete;
  NoticeRoute& operator=(const NoticeRoute&) = delete;

  void GroupAnnounced(CDataManager::RecordGroup group, unsigned what) override {
    if (group == group_) view_.ShowChange(what);
  }

 private:
  CDataManager& data_;
  CDataManager::RecordGroup group_;
  CMeasViewBase& view_;
};

}  // namespace views_test
