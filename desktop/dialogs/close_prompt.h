#pragma once

class QWidget;

namespace korvane {

enum class CloseChoice { cancel, tray, exit };

/// The close button's three-way question, modal over `parent`. Enter takes the suggested answer (the tray
/// when offered, else exit) wherever the focus is; Escape cancels.
CloseChoice ask_close_choice(QWidget* parent, bool tray_offered);

} // namespace korvane
