#!/usr/bin/python3
# A window that files can be dragged from, as from a file manager: it offers
# the paths given as text/uri-list, the type a desktop's file manager gives
# a browser. The page's real-drop tests drag from it with xdotool.
#
#   drag-source.py --at X,Y,W,H PATH...   show the window; drag from anywhere in it
#   drag-source.py --screenshot OUT.png   save the whole screen as a PNG
#
# The window prints one line per event on standard output, for the test to
# wait on: "ready X Y W H" once it is on screen (root coordinates),
# "begin", "get TARGET", "end", "failed REASON". It needs no window
# manager: it places itself, and nothing else moves it.
import argparse
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

URI_LIST = 'text/uri-list'


def say(*words):
    print(*words, flush=True)


def uri_list(paths):
    # RFC 2483: one URI a line, each line ending CR LF. GLib percent-encodes
    # every byte a file:// URI may not hold as it is (spaces, non-ASCII).
    return ''.join(GLib.filename_to_uri(path, None) + '\r\n' for path in paths).encode('ascii')


def screenshot(out):
    root = Gdk.get_default_root_window()
    shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if shot is None:
        sys.exit('could not read the screen')
    shot.savev(out, 'png', [], [])


def show_source(x, y, width, height, paths):
    data = uri_list(paths)
    window = Gtk.Window(title='velkin drag source')
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    window.connect('destroy', Gtk.main_quit)

    area = Gtk.EventBox()
    label = Gtk.Label(label='\n'.join(p.rsplit('/', 1)[-1] for p in paths))
    area.add(label)
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new(URI_LIST, 0, 0)],
                         Gdk.DragAction.COPY)
    area.connect('drag-begin', lambda *_: say('begin'))

    def on_get(_widget, _context, selection, _info, _time):
        target = selection.get_target().name()
        say('get', target)
        selection.set(selection.get_target(), 8, data)

    area.connect('drag-data-get', on_get)
    area.connect('drag-end', lambda *_: say('end'))

    def on_failed(_widget, _context, result):
        say('failed', result.value_nick)
        return False

    area.connect('drag-failed', on_failed)

    def on_mapped(*_):
        # Where it really is, once the X server has it on screen.
        def report():
            gdk = window.get_window()
            ox, oy = gdk.get_origin()[1:]
            say('ready', ox, oy, gdk.get_width(), gdk.get_height())
            return False
        GLib.timeout_add(50, report)

    window.connect('map-event', on_mapped)
    window.show_all()
    Gtk.main()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--at', help='X,Y,W,H of the window')
    parser.add_argument('--screenshot', metavar='OUT')
    parser.add_argument('paths', nargs='*')
    args = parser.parse_args()
    if args.screenshot:
        screenshot(args.screenshot)
        return
    if not args.at or not args.paths:
        parser.error('--at X,Y,W,H and at least one path are needed')
    x, y, width, height = (int(n) for n in args.at.split(','))
    show_source(x, y, width, height, args.paths)


if __name__ == '__main__':
    main()
