#!/usr/bin/python3
"""Walks a running program's window the way a screen reader sees it, through AT-SPI, and fails when a
control the user can reach or a figure the user reads has no name.

    atspi_walk.py PID [WORD ...]

Prints every named control and figure on the screen (role: name). Fails when a showing push button, check
box, text field, drive card ("SSD 카드") or anything else the keyboard can reach has no name, or when no card's name carries every WORD (the
critical card must say "CRITICAL" and its finding).
"""
import sys

import pyatspi

CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
            pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_TOGGLE_BUTTON}


def main():
    pid, words = int(sys.argv[1]), sys.argv[2:]
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    app = next((a for a in apps if a is not None and a.get_process_id() == pid), None)
    if app is None:
        print(f"FAIL: no accessible application with pid {pid}")
        return 1
    failures, cards, stack = [], [], [app]
    while stack:
        node = stack.pop()
        try:
            role, name, description = node.getRole(), node.name or "", node.description or ""
            state = node.getState()
            showing = state.contains(pyatspi.STATE_SHOWING)
            focusable = state.contains(pyatspi.STATE_FOCUSABLE)
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            continue  # a widget that went away while we looked
        stack.extend(reversed([child for child in children if child is not None]))
        if not showing:
            continue
        card = description == "SSD 카드"
        figure = bool(name) and role in (pyatspi.ROLE_FRAME, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL)
        # Whatever the keyboard can reach is named, whatever it is (a scroll area, the card list).
        if role in CONTROLS or card or description or figure or focusable:
            print(f"{node.getRoleName()}: {name or '(이름 없음)'}")
            if not name.strip():
                failures.append(f"{node.getRoleName()} without a name ({description or 'no description'})")
        if card:
            cards.append(name)
    if words and not any(all(word in name for word in words) for name in cards):
        failures.append(f"no drive card says {words}: {cards}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
