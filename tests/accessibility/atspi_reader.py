"""Reads a running program's accessibility tree over AT-SPI, as a screen reader does.

It takes the test's commands, one per line on standard input, and answers each with one line
of JSON on standard output:

  tree PID          the tree of the application with that process id, or null
  press PID PATH    does the "Press" action of the object at PATH ("0/2/5": the child indexes
                    from the application down); whether it was done
  extents PID PATH  the width on the screen of each character of that object's text
  events            what the applications told since the last "events", oldest first

It prints "ready" once it listens for events.
"""
import json
import sys

import pyatspi
from gi.repository import GLib

EVENTS = [
    "object:text-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:state-changed:selected",
]

heard = []


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def at_path(app, path):
    accessible = app
    for index in path.split("/") if path else []:
        accessible = accessible.getChildAtIndex(int(index))
    return accessible


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def value_of(accessible):
    try:
        value = accessible.queryValue()
    except NotImplementedError:
        return None
    return {"current": value.currentValue, "minimum": value.minimumValue,
            "maximum": value.maximumValue}


def actions_of(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def relations_of(accessible):
    relations = {}
    for relation in accessible.getRelationSet():
        kind = relation.getRelationType().value_nick
        relations[kind] = [relation.getTarget(index).name
                           for index in range(relation.getNTargets())]
    return relations


def node(accessible, path):
    return {
        "path": path,
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "states": sorted(pyatspi.stateToString(state)
                         for state in accessible.getState().getStates()),
        "text": text_of(accessible),
        "value": value_of(accessible),
        "actions": actions_of(accessible),
        "relations": relations_of(accessible),
        "children": [node(accessible.getChildAtIndex(index),
                          "%s/%d" % (path, index) if path else str(index))
                     for index in range(accessible.childCount)],
    }


def press(app, path):
    action = at_path(app, path).queryAction()
    for index in range(action.nActions):
        if action.getName(index) == "Press":
            return bool(action.doAction(index))
    return False


def extents(app, path):
    text = at_path(app, path).queryText()
    return [text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS)[2]
            for offset in range(text.characterCount)]


def hear(event):
    try:
        source = event.source
        heard.append({"type": event.type, "role": source.getRoleName(), "name": source.name,
                      "data": event.any_data if isinstance(event.any_data, str) else None})
    except Exception as error:  # the object may be gone already
        heard.append({"type": event.type, "error": str(error)})


def answer(words):
    command = words[0] if words else ""
    if command == "events":
        told = list(heard)
        heard.clear()
        return told
    app = application(int(words[1]))
    if app is None:
        return None
    if command == "tree":
        return node(app, "")
    if command == "press":
        return press(app, words[2])
    if command == "extents":
        return extents(app, words[2])
    return {"error": "unknown command %r" % command}


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        reply = answer(line.split())
    except Exception as error:  # told to the test, which decides what it means
        reply = {"error": str(error)}
    print(json.dumps(reply), flush=True)
    return True


def main():
    for kind in EVENTS:
        pyatspi.Registry.registerEventListener(hear, kind)
    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    pyatspi.Registry.start()


main()
