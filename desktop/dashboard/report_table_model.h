#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace korvane {

/// A table of texts for the SMART view: headers and rows as given. Sorting by a column compares numbers as
/// numbers ("1,024" after "999"), so a raw value sorts by its size.
class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void set_table(const QStringList& headers, std::vector<QStringList> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    QStringList headers_;
    std::vector<QStringList> rows_;
};

} // namespace korvane
