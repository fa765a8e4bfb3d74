# Prints, as JSON, the menu bar of the velmora window as the accessibility tree shows it (what a
# screen reader reads): each menu's title and its entries' labels, separators as "".
import json

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def find_menu_bar(node, depth=0):
    if node is None or depth > 12:
        return None
    if node.get_role() == Atspi.Role.MENU_BAR:
        return node
    for i in range(node.get_child_count()):
        found = find_menu_bar(node.get_child_at_index(i), depth + 1)
        if found:
            return found
    return None


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


desktop = Atspi.get_desktop(0)
menus = []
for app in children(desktop):
    if app is None or app.get_name() != 'velmora':
        continue
    bar = find_menu_bar(app)
    if bar:
        menus = [{'title': menu.get_name(), 'items': [item.get_name() for item in children(menu)]} for menu in children(bar)]
print(json.dumps(menus))
