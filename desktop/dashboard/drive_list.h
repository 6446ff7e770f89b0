#pragma once

#include "desktop/dashboard/drive_store.h"

#include <QFrame>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QScrollArea;

namespace korvane {

/// The "SSD 목록" card: one card per drive, the selected one marked. Cards take the keyboard: Up, Down,
/// Home and End move among them, Enter and Space choose.
class DriveList : public QFrame {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent);

    /// Shows `visible` in order, marking the drive of `selected_key`; with none, says why (`any_drives`:
    /// the search left none, otherwise nothing was checked yet). A card that had the keyboard keeps it.
    /// `stale`: "오래된 값 · 10:41" when the readings are old; every card then says so.
    void show_drives(const std::vector<DriveItem>& visible, const std::optional<std::string>& selected_key, bool any_drives,
                     const QString& stale = {});
    void set_list_height(int height);
    /// Gives the keyboard to the selected card, or the first; false when there is none.
    bool focus_card();
    /// The list takes the height its column leaves it.
    void fill_height();
    /// What the empty list says when nothing was read: why the last run read nothing (empty: not checked yet).
    void set_nothing_read_reason(const QString& reason) { nothing_read_reason_ = reason; }
    const QString& nothing_read_reason() const { return nothing_read_reason_; }
    /// How many hard disks the last check left out ("SSD / NVMe만 점검"): the list says so under its cards.
    void set_hard_disks_left_out(int count) { hard_disks_left_out_ = count; }

signals:
    /// A card was clicked or chosen with the keyboard: the drive at `position` among the results.
    void drive_chosen(std::size_t position);
    /// "목록에서 제거" on the card of a drive that is gone: the drive at `position` among the results.
    void forget_requested(std::size_t position);
    /// The note of left-out hard disks was followed to the switch that includes them.
    void include_hard_disks_requested();

private:
    /// Up, Down, Home or End on the card at `index` in the list.
    void on_card_key(std::size_t index, int key);

    QScrollArea* scroll_;
    QWidget* inner_;
    /// The drive cards shown, in list order, with each drive's position among the results.
    std::vector<std::pair<QFrame*, std::size_t>> cards_;
    QString nothing_read_reason_;
    int hard_disks_left_out_ = 0;
};

} // namespace korvane
