#pragma once

#include "view/chart.h"

#include <QWidget>

#include <functional>

namespace korvane {

/// The selected drive's readings of one value, painted from the geometry `compute` gives for the widget's width and
/// height at each paint.
class TemperatureChartView : public QWidget {
public:
    TemperatureChartView(QWidget* parent, int minimum_height, std::function<TemperatureChart(int width, int height)> compute);

    /// What the last paint drew.
    const TemperatureChart& drawn() const { return drawn_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<TemperatureChart(int, int)> compute_;
    TemperatureChart drawn_;
};

} // namespace korvane
