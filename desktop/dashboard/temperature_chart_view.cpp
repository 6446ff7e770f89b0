/*
 * Paints a temperature chart whose layout comes from a callback. Every paint asks `compute_` for a
 * chart of the widget's present size and then only draws what it returns: captions, date lines,
 * temperature lines, the curve and its dots. A chart without history stops after the date lines
 * and a message in the middle.
 */
#include "desktop/dashboard/temperature_chart_view.h"

#include "desktop/kit/theme.h"
#include "view/palette.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace korvane {
namespace {

// Joins each point to the next: A, B, C give AB and BC, and fewer than two points give nothing.
// Passing the points straight to drawLines would take them as pairs and leave out every second
// stretch.
QVector<QLineF> consecutive_segments(const QPolygonF& points) {
    QVector<QLineF> segments;
    segments.reserve(points.size());
    for (qsizetype i = 1; i < points.size(); ++i)
        segments.append(QLineF(points[i - 1], points[i]));
    return segments;
}

} // namespace

TemperatureChartView::TemperatureChartView(QWidget* parent, int minimum_height, std::function<TemperatureChart(int, int)> compute)
    : QWidget(parent), compute_(std::move(compute)) {
    // A tall tab gives the chart its height rather than leaving it under a band of empty space.
    setMinimumHeight(minimum_height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void TemperatureChartView::paintEvent(QPaintEvent*) {
    // Computed anew on each paint, so a resize needs no handling of its own.
    drawn_ = compute_(width(), height());
    const TemperatureChart& chart = drawn_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(palette::kWhite));
    // `y` is the middle of the line of text; `x` is its left edge, right edge or centre, as the
    // anchor says. The box is 1000 wide so that it does not cut the text: anchored right at 384,
    // it runs from -616 to 384.
    const auto text = [&](double x, double y, const std::string& value, Qt::Alignment anchor, const char* colour, int size,
                          const char* weight) {
        painter.setPen(QColor(colour));
        painter.setFont(*ui_font(size, weight));
        const QRectF box = anchor & Qt::AlignLeft    ? QRectF(x, y - 10, 1000, 20)
                           : anchor & Qt::AlignRight ? QRectF(x - 1000, y - 10, 1000, 20)
                                                     : QRectF(x - 500, y - 10, 1000, 20);
        painter.drawText(box, anchor | Qt::AlignVCenter, QString::fromStdString(value));
    };
    // A narrow chart cuts a long title before the period instead of writing one over the other.
    const QString period = QString::fromStdString(chart.period);
    // Both 16-pixel margins and a gap of 12 come off first: a width of 400 and a period 90 wide
    // leave 266 for the title. The fonts measured here must be those drawn with below.
    const int title_room = chart.width - 32 - 12 - QFontMetrics(*ui_font(8, "bold")).horizontalAdvance(period);
    text(16, 14,
         QFontMetrics(*ui_font(11, "bold"))
             .elidedText(QString::fromStdString(chart.title), Qt::ElideRight, std::max(title_room, 0))
             .toStdString(),
         Qt::AlignLeft, palette::kInk, 11, "bold");
    text(chart.width - 16, 14, chart.period, Qt::AlignRight, palette::kGreySlate, 8, "bold");
    if (!chart.no_history) {
        text(16, 30, chart.current, Qt::AlignLeft, palette::kInk, 10, "bold");
        text(chart.width - 16, 30, chart.change, Qt::AlignRight, palette::kSlate, 8, "bold");
    }
    painter.setPen(QPen(QColor(palette::kLightGrey), 1));
    for (const auto& line : chart.date_lines) {
        // Set again for each line because text() leaves the painter with the label's colour.
        painter.setPen(QPen(QColor(palette::kLightGrey), 1));
        painter.drawLine(QPointF(line.position, chart.top), QPointF(line.position, chart.bottom));
        text(line.position, chart.bottom + 14, line.label, Qt::AlignHCenter, palette::kSlate, 8, "normal");
    }
    // Everything below needs readings: the newest mark and its label take the last point, so a
    // chart with history must have at least one.
    if (chart.no_history) {
        text(chart.width / 2.0, chart.height / 2.0, chart.empty_text, Qt::AlignHCenter, palette::kSlate, 11, "bold");
        return;
    }
    for (const auto& line : chart.temperature_lines) {
        painter.setPen(QPen(QColor(palette::kLightGrey), 1));
        painter.drawLine(QPointF(chart.left, line.position), QPointF(chart.right, line.position));
        text(chart.left - 12, line.position, line.label, Qt::AlignHCenter, palette::kSlate, 8, "normal");
    }
    QPolygonF line;
    for (const auto& point : chart.points)
        line << QPointF(point.x, point.y);
    painter.setPen(QPen(QColor(palette::kBlueViolet), chart.show_dots ? 3 : 2));
    if (line.size() > 1) {
        // Stroking one long anti-aliased path is the slow part; segments drawn one by one are not.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawLines(consecutive_segments(line));
        // Switched back on for the text and dots that follow.
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    // One pre-drawn dot stamped at every point costs a fraction of drawing each circle.
    static const QPixmap dot = [] {
        QPixmap pixmap(9, 9);
        pixmap.fill(Qt::transparent);
        QPainter stamp(&pixmap);
        stamp.setRenderHint(QPainter::Antialiasing);
        stamp.setPen(QColor(palette::kBlueViolet));
        stamp.setBrush(QColor(palette::kBlueViolet));
        stamp.drawEllipse(QRectF(0.5, 0.5, 8, 8));
        return pixmap;
    }();
    if (chart.show_dots)
        for (const QPointF& point : line)
            painter.drawPixmap(QPointF(point.x() - 4.5, point.y() - 4.5), dot);
    else // the newest reading stays marked
        painter.drawPixmap(QPointF(line.back().x() - 4.5, line.back().y() - 4.5), dot);
    // The newest reading's label sits 14 pixels above its point, clear of the dot.
    text(line.back().x(), line.back().y() - 14, chart.last_label, Qt::AlignHCenter, palette::kInk, 8, "bold");
}

} // namespace korvane
