/*
 * Keeps a table of texts as a flat Qt model and answers views with cells, row tool tips and header
 * hints. A new table replaces the old one whole inside a model reset, and a sort reorders the
 * stored rows themselves, so data() reads rows_ directly with no index map between. Numbers are
 * read out of the cell texts during the sort; nothing numeric is stored.
 */
#include "desktop/dashboard/report_table_model.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace korvane {

void ReportTableModel::set_table(const QStringList& headers, std::vector<QStringList> rows) {
    beginResetModel();
    headers_ = headers;
    rows_ = std::move(rows);
    endResetModel();
}

// A valid parent asks for the rows beneath a cell; answering 0 keeps this a flat table and not a
// tree.
int ReportTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

int ReportTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const QStringList& row = rows_[static_cast<std::size_t>(index.row())];
    // value() gives an empty string where a row is shorter than the headers; indexing would run
    // out of range.
    const QString text = row.value(index.column());
    switch (role) {
    case Qt::DisplayRole: return text;
    case Qt::ToolTipRole: { // the whole row, whatever a narrow table hides or wraps
        QStringList lines;
        for (qsizetype column = 0; column < headers_.size(); ++column)
            if (!row.value(column).isEmpty())
                lines << headers_[column] + QStringLiteral(": ") + row.value(column);
        return lines.join(QLatin1Char('\n'));
    }
    case Qt::AccessibleTextRole: return headers_.value(index.column()) + QLatin1Char(' ') + text;
    default: return {};
    }
}

namespace {

// The leading number of a text ("1,024 (최소 20 / 최대 45)" → 1024), if it starts with one.
std::optional<double> leading_number(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^-?[0-9][0-9,]*(\\.[0-9]+)?"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured().remove(QLatin1Char(',')).toDouble();
}

} // namespace

void ReportTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    emit layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const QStringList& left, const QStringList& right) {
        // Descending order swaps the operands and does not negate the result, so equal cells still
        // compare false both ways. std::stable_sort needs that, and ties keep their earlier order;
        // words then come before numbers.
        const QString a = (order == Qt::AscendingOrder ? left : right).value(column);
        const QString b = (order == Qt::AscendingOrder ? right : left).value(column);
        const auto x = leading_number(a), y = leading_number(b);
        if (x && y)
            return *x < *y;
        if (x || y) // numbers before words
            return x.has_value();
        return QString::localeAwareCompare(a, b) < 0;
    });
    emit layoutChanged();
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return headers_.value(section);
    // The hints are found by the header's text, so a renamed header loses its hint unless the text
    // here changes with it.
    if (role == Qt::ToolTipRole && headers_.value(section) == QStringLiteral("현재"))
        return QStringLiteral("정규값: 제조사가 정한 100 또는 200 기준의 지금 값");
    if (role == Qt::ToolTipRole && headers_.value(section) == QStringLiteral("최악"))
        return QStringLiteral("정규값이 지금까지 가장 낮았던 값");
    if (role == Qt::ToolTipRole && headers_.value(section) == QStringLiteral("임계"))
        return QStringLiteral("정규값이 이 값 이하로 내려가면 제조사 기준으로 고장 징후");
    return {};
}

} // namespace korvane
