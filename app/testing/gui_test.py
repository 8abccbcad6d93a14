#!/usr/bin/env python3
"""Window tests of Update.exe, run for real under Wine on a virtual X display.

Every test starts Update.exe in a folder of its own (with the update.cfg the test
writes there), drives it through its real windows with winprobe (a small Windows
program that reads window texts and states and presses buttons) and asserts on
what the windows show. The device is devsim, the device simulator, on a
pseudo-terminal that the Wine prefix maps to a COM port; tests that need no
answering device use a pseudo-terminal of their own, or no port at all.

Usage: gui_test.py --win-build DIR --native-build DIR [--work DIR] [--artifacts DIR]
                   [--package-folder DIR] [unittest arguments, e.g. -k cancel]

  --win-build     the Windows build (app/Update.exe, app/testing/winprobe.exe)
  --native-build  the build for this machine (tools/devsim, samples/sample.upd)
  --work       where the Wine prefix and the test folders go (default: a temporary
               folder)
  --artifacts  where screenshots are saved (default: WORK/artifacts)
  --package-folder  an unpacked Windows zip: PackageTest starts its Update.exe
                    there (skipped without it; scripts/check-packages runs it)

Needs Xvfb, Wine, xdotool and ImageMagick's import. Standard library only.
"""

import argparse
import ast
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

MAIN_TITLE = "Update V1.7"
BOX_TITLE = "Update"  # message boxes carry the program's name
WARNING_TITLE = "Warning"
ABOUT_TITLE = "Info about Update"
OPEN_TITLE = "Open"

# Control IDs of the main dialog and the other windows.
IDOK, IDCANCEL = 1, 2
PORT, FILE_PATH, OPEN, BROWSE, UPDATE, CANCEL = 1001, 1002, 1003, 1005, 1007, 1008
STATUS_LINE, EXIT, GROUP = 1013, 1014, 1015
APPLICATION_CAPTION, STATUS_CAPTION, PROGRESS_CAPTION = 1016, 1017, 1018
FIRST_BAR = 1020
YES, NO, WARNING_TEXT = 1040, 1041, 1042
VERSION_LINE = 1044
READ_ONLY, FILE_TYPES, LOOK_IN, FILE_NAME = 1040, 1136, 1137, 1148  # the file-open dialog
SC_CLOSE = 0xF060
VK_RETURN, VK_ESCAPE = 0x0D, 0x1B

# The device that the sample update file is made for.
SAMPLE_DEVICE = ["--target", "01:firmware", "--target", "02:firmware", "--target", "03:jtag:demo"]
THREE_FIRMWARE_TARGETS = ["--target", "01:firmware", "--target", "02:firmware",
                          "--target", "03:firmware"]
# The serial line's real speed, so that an update takes long enough to be watched.
LINE_SPEED = ["--baud", "57600"]

IDLE_SET = [UPDATE, BROWSE, PORT, FILE_PATH, EXIT]

# Where fonts-wine installs Wine's own fonts.
WINE_FONTS = "/usr/share/wine/fonts"

SETTINGS = None  # command-line settings, set by main()
DISPLAY = None   # the X display and Wine prefix, set by setUpModule()


def load_messages():
    """The program's messages by name, from the one table the program uses."""
    messages = {}
    pattern = re.compile(r'^MESSAGE\((\w+), (\d+), (".*")\)$')
    with open(os.path.join(SOURCE_DIR, "engine", "messages.def"), encoding="ascii") as table:
        for line in table:
            match = pattern.match(line.strip())
            if match:
                messages[match.group(1)] = ast.literal_eval(match.group(3))
    return messages


MSG = load_messages()


# --- update files ---------------------------------------------------------------

def firmware_blocks(size, block=512):
    """A firmware image of `size` bytes cut into length-prefixed blocks."""
    image = bytes((i * 7 + 3) & 0xFF for i in range(size))
    out = b""
    for start in range(0, size, block):
        chunk = image[start:start + block]
        out += len(chunk).to_bytes(2, "big") + chunk
    return out


def write_update_file(path, names, size=4096, version="V1.01"):
    """An update file with one firmware target per name (ids 1, 2, ...)."""
    header = "Firmwareupdate-Fileformat-%s\r\n%02X\r\n" % (version, len(names))
    header += "".join("%02X %s\r\n" % (i + 1, name) for i, name in enumerate(names))
    records = b""
    for i in range(len(names)):
        data = firmware_blocks(size)
        records += b"%02X 0000 FEFF %08X" % (i + 1, len(data)) + data + b"\r\n"
    with open(path, "wb") as out:
        out.write(header.encode("ascii") + records + b"00\r\n")
    return path


def windows_path(path):
    """The path under which Wine's programs see a file of this machine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- the display and the Wine prefix --------------------------------------------

class Display:
    """Xvfb on a free display number and a Wine prefix with a virtual desktop, so
    that Wine draws title bars and system menus itself."""

    def __init__(self, work):
        self.work = work
        self.prefix = os.path.join(work, "wine-prefix")
        self.xvfb, self.name = self.start_xvfb()
        self.env = dict(os.environ, DISPLAY=self.name, WINEPREFIX=self.prefix,
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=")
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            self.run(["wineboot", "--init"])
        self.link_wine_fonts()
        for key, value in (("Explorer", "Default"), ("Explorer\\Desktops", "1024x768")):
            name = "Desktop" if key == "Explorer" else "Default"
            self.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\" + key, "/v", name,
                      "/d", value, "/f"])
        # Wine's background programs may already have made a desktop without the
        # setting; the next program starts them afresh.
        self.run(["wineserver", "--wait"])

    def link_wine_fonts(self):
        """Puts Wine's own fonts into the prefix's fonts folder, C:\\windows\\Fonts.

        Wine looks for them in its data folder followed by "\\../fonts"
        (Z:\\usr\\share\\wine\\../fonts), a name that its file name lookup
        rejects, so without this it loads none of them: no Marlett, whose "r" is
        the close box, and no MS Sans Serif, which the dialogs ask for (a DejaVu
        font stands in, larger). The prefix's fonts folder is the first place Wine
        looks, so with the fonts there it draws the windows as Windows does."""
        if not os.path.isdir(WINE_FONTS):
            raise RuntimeError("no Wine fonts in %s (the package fonts-wine)" % WINE_FONTS)
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in sorted(os.listdir(WINE_FONTS)):
            link = os.path.join(fonts, name)
            if not os.path.lexists(link):
                os.symlink(os.path.join(WINE_FONTS, name), link)

    @staticmethod
    def start_xvfb():
        """Starts Xvfb on a display number it picks itself and returns the process
        and the display's name once it accepts connections."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return xvfb, ":" + number

    def run(self, command):
        """Runs a command in the prefix and returns its exit status and output. The
        output goes through files, not pipes: Wine's background processes, which the
        first command starts, would hold pipes open."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            status = subprocess.run(command, env=self.env, stdout=out, stderr=err,
                                    check=False).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(command, status, out.read(), err.read())

    def map_port(self, number, target):
        """Makes COM`number` open `target` (a device path of this machine)."""
        link = os.path.join(self.prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)
        return link

    def close(self):
        self.run(["wineserver", "--kill"])
        self.xvfb.terminate()
        self.xvfb.wait()


def setUpModule():
    global DISPLAY
    DISPLAY = Display(SETTINGS.work)


def tearDownModule():
    DISPLAY.close()


# --- devices on pseudo-terminals ------------------------------------------------

class Devsim:
    """The device simulator on a pseudo-terminal, mapped to COM`port`. devsim keeps
    the port's link pointing at the terminal of each new connection."""

    def __init__(self, port, *options):
        link = DISPLAY.map_port(port, "/nonexistent")
        os.remove(link)
        devsim = os.path.join(SETTINGS.native_build, "tools", "devsim")
        self.process = subprocess.Popen([devsim, "--link", link, *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        if not self.process.stdout.readline().startswith("/dev/"):
            raise RuntimeError("devsim did not start")

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


class SilentDevice:
    """A pseudo-terminal whose other side never answers: a device that is off."""

    def __init__(self, port):
        self.master, slave = os.openpty()
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        DISPLAY.map_port(port, self.slave_path)

    def close(self):
        os.close(self.master)


# --- the program under test -----------------------------------------------------

class Window:
    """What winprobe read from one window: its title, rectangle and controls."""

    def __init__(self, data):
        self.title = data["title"]
        self.rect = data["rect"]
        self.controls = data["controls"]

    def control(self, control_id, class_name=None):
        found = [c for c in self.controls
                 if c["id"] == control_id and class_name in (None, c["class"])]
        if len(found) != 1:
            raise AssertionError("%d controls with ID %d in %r" % (len(found), control_id,
                                                                   self.title))
        return found[0]

    def text(self, control_id):
        return self.control(control_id)["text"]

    def height(self, control_id=None):
        rect = self.control(control_id)["rect"] if control_id else self.rect
        return rect[3] - rect[1]

    def focused(self):
        return [c["id"] for c in self.controls if c["focused"]]

    def enabled(self, control_id):
        return self.control(control_id)["enabled"]

    def bars(self):
        return sorted((c for c in self.controls if c["class"] == "msctls_progress32"),
                      key=lambda c: c["id"])

    def row_labels(self):
        """Texts of the row labels inside the group box, row by row: name, percent."""
        labels = [c for c in self.controls
                  if c["class"] == "Static" and c["parent_id"] == GROUP and c["visible"]]
        labels.sort(key=lambda c: (c["rect"][1], c["rect"][0]))
        return [(labels[i]["text"], labels[i + 1]["text"]) for i in range(0, len(labels), 2)]

    def static_texts(self):
        return [c["text"] for c in self.controls if c["class"] == "Static" and c["text"]]


class UpdaterApp:
    """One run of Update.exe in a folder of its own."""

    def __init__(self, test_name, settings=None, folder=None):
        """Starts a copy of the build's Update.exe in a fresh folder for the test,
        with `settings` as its update.cfg; or, given a `folder`, the Update.exe
        that is already there."""
        self.folder = folder or self.make_folder(test_name)
        if settings is not None:
            with open(self.settings_path(), "w", newline="\r\n") as out:
                out.write(settings)
        self.process = subprocess.Popen(["wine", "Update.exe"], cwd=self.folder,
                                        env=DISPLAY.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.probe("wait", MAIN_TITLE, "30000")

    @staticmethod
    def make_folder(test_name):
        """A fresh folder for a test with a copy of the build's Update.exe."""
        folder = os.path.join(SETTINGS.work, "cases", test_name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(SETTINGS.win_build, "app", "Update.exe"), folder)
        return folder

    def settings_path(self):
        return os.path.join(self.folder, "update.cfg")

    def file(self, name):
        return os.path.join(self.folder, name)

    @staticmethod
    def run_probe(*arguments):
        probe = os.path.join(SETTINGS.win_build, "app", "testing", "winprobe.exe")
        return DISPLAY.run(["wine", probe, *arguments])

    def probe(self, *arguments):
        """Runs winprobe and returns its output; a failure fails the test."""
        result = self.run_probe(*arguments)
        if result.returncode != 0:
            raise AssertionError("winprobe %s: %s" % (" ".join(arguments), result.stderr.strip()))
        return result.stdout

    def window(self, title=MAIN_TITLE):
        return Window(json.loads(self.probe("dump", title)))

    def present(self, title):
        return self.run_probe("wait", title, "0").returncode == 0

    def click(self, control_id, title=MAIN_TITLE):
        self.probe("click", title, str(control_id))

    def command(self, control_id):
        self.probe("command", MAIN_TITLE, str(control_id))

    def key(self, key, title=MAIN_TITLE):
        self.probe("key", title, str(key))

    def type_keys(self, *keys):
        """Types on the X display's keyboard, into the active window."""
        desktop = subprocess.run(["xdotool", "search", "--name", "Wine desktop"],
                                 env=DISPLAY.env, stdout=subprocess.PIPE, text=True,
                                 check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", desktop, "key", *keys],
                       env=DISPLAY.env, check=True)

    def syscommand(self, command):
        self.probe("syscommand", MAIN_TITLE, str(command))

    def set_path(self, path):
        self.probe("settext", MAIN_TITLE, str(FILE_PATH), path)

    def wait_until(self, condition, timeout=30, title=MAIN_TITLE):
        """Polls the window until `condition(window)` holds; returns that window."""
        deadline = time.time() + timeout
        while True:
            window = self.window(title)
            if condition(window):
                return window
            if time.time() > deadline:
                raise AssertionError("timed out waiting in %r; last state:\n%s" %
                                     (title, json.dumps(window.controls, indent=1)))
            time.sleep(0.2)

    def message_box(self, timeout=60):
        """Waits for a message box, returns its text and presses OK."""
        self.probe("wait", BOX_TITLE, str(timeout * 1000))
        box = self.window(BOX_TITLE)
        self.click(IDOK, BOX_TITLE)
        self.probe("gone", BOX_TITLE, "10000")
        texts = box.static_texts()
        if len(texts) != 1:
            raise AssertionError("message box texts: %r" % texts)
        return texts[0]

    def exit(self):
        self.click(EXIT)
        self.process.wait(timeout=30)

    def screenshot(self, name):
        """Saves the main window as it is now into the artefacts folder."""
        left, top, right, bottom = self.window().rect
        os.makedirs(SETTINGS.artifacts, exist_ok=True)
        path = os.path.join(SETTINGS.artifacts, name)
        subprocess.run(["import", "-display", DISPLAY.name, "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage",
                        path], check=True)
        return path

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def is_idle(window):
    """Only Cancel is disabled."""
    return all(window.enabled(c) for c in IDLE_SET) and not window.enabled(CANCEL)


class WindowTest(unittest.TestCase):
    """Base of the window tests: an app, devices and files cleaned up afterwards."""

    def start(self, settings=None, folder=None):
        self.app = UpdaterApp(self.case_name(), settings, folder)
        self.addCleanup(self.app.close)
        return self.app

    def case_name(self):
        return self.id().split(".")[-1]

    def device(self, device):
        self.addCleanup(device.close)
        return device

    def settings_for(self, path, port_index):
        return "%s\nPort=%d\n" % (windows_path(path) if path else "", port_index)

    def assertSavedSettings(self, path, port_index):
        with open(self.app.settings_path(), "rb") as saved:
            self.assertEqual(saved.read(), b"%s\r\nPort=%d\r\n" % (path.encode(), port_index))

    def assertIdle(self, window):
        self.assertTrue(is_idle(window), json.dumps(window.controls, indent=1))

    def assertRunning(self, window):
        for control_id in IDLE_SET:
            self.assertFalse(window.enabled(control_id), control_id)
        self.assertTrue(window.enabled(CANCEL))
        self.assertEqual(window.focused(), [CANCEL])

    def wait_until_idle(self):
        """Waits for the end of an update: the idle set back, Exit focused."""
        idle = self.app.wait_until(lambda w: is_idle(w) and w.focused() == [EXIT], timeout=120)
        self.assertFalse(self.app.present(WARNING_TITLE))
        return idle


# --- the tests ------------------------------------------------------------------

class StartAndHeaderTest(WindowTest):

    def test_start_without_settings_then_header_messages(self):
        app = self.start()
        window = app.window()
        self.assertEqual(window.text(FILE_PATH), "")
        self.assertEqual(window.control(PORT)["selection"], 0)
        self.assertEqual(window.text(PORT), "Com1")
        self.assertEqual(window.control(PORT)["count"], 10)
        self.assertEqual(window.text(STATUS_LINE), MSG["MsgIdle"])
        for caption in (APPLICATION_CAPTION, STATUS_CAPTION, PROGRESS_CAPTION):
            self.assertFalse(window.control(caption)["visible"])
        self.assertEqual(window.bars(), [])
        self.assertIdle(window)

        app.click(UPDATE)
        self.assertEqual(app.message_box(), MSG["MsgNoFileSelected"])

        missing = windows_path(app.file("missing.upd"))
        app.set_path(missing)
        app.click(UPDATE)
        self.assertEqual(app.message_box(), MSG["MsgFileNotFound"] % missing)

        wrong_version = windows_path(write_update_file(app.file("v2.upd"), ["A"],
                                                       version="V2.00"))
        app.set_path(wrong_version)
        app.click(UPDATE)
        self.assertEqual(app.message_box(), MSG["MsgWrongVersion"] %
                         ("V2.00", wrong_version, "V1.00 V1.01 "))

        self.assertIdle(app.window())
        self.assertEqual(app.window().text(STATUS_LINE), MSG["MsgIdle"])
        app.exit()
        self.assertSavedSettings(wrong_version, 0)

    def test_rows_follow_the_header_of_each_checked_file(self):
        app = self.start()
        template = app.window()
        dialog_height, group_height = template.height(), template.height(GROUP) - 5

        app.set_path(windows_path(write_update_file(app.file("three.upd"),
                                                    ["Main board", "Display", "Radio"])))
        app.command(OPEN)
        three = app.wait_until(lambda w: len(w.bars()) == 3)
        self.assertEqual(three.height(), dialog_height + 75)
        self.assertEqual(three.height(GROUP), group_height + 80)
        self.assertEqual(three.row_labels(), [(" Main board", "0%"), (" Display", "0%"),
                                              (" Radio", "0%")])
        self.assertEqual([bar["id"] for bar in three.bars()], [FIRST_BAR, FIRST_BAR + 1,
                                                                FIRST_BAR + 2])
        self.assertEqual([bar["position"] for bar in three.bars()], [0, 0, 0])
        group_top = three.control(GROUP)["rect"][1]
        self.assertEqual([bar["rect"][1] - group_top for bar in three.bars()],
                         [group_height, group_height + 25, group_height + 50])
        for caption in (APPLICATION_CAPTION, STATUS_CAPTION, PROGRESS_CAPTION):
            self.assertTrue(three.control(caption)["visible"])

        app.set_path(windows_path(write_update_file(app.file("one.upd"), ["Only"])))
        app.command(OPEN)
        one = app.wait_until(lambda w: len(w.bars()) == 1)
        self.assertEqual(one.height(), dialog_height + 25)
        self.assertEqual(one.height(GROUP), group_height + 30)
        self.assertEqual(one.row_labels(), [(" Only", "0%")])

        with open(app.file("bad.upd"), "wb") as bad:
            bad.write(b"Not an update file\r\n")
        app.set_path(windows_path(app.file("bad.upd")))
        app.command(OPEN)
        self.assertEqual(app.message_box(), MSG["MsgWrongFileformat"] %
                         windows_path(app.file("bad.upd")))
        self.assertEqual(app.window().bars(), [])
        self.assertFalse(app.window().control(STATUS_CAPTION)["visible"])

    def test_remembered_file_and_port_are_shown_at_start(self):
        path = write_update_file(os.path.join(SETTINGS.work, "remembered.upd"), ["A", "B"])
        app = self.start(self.settings_for(path, 9))
        window = app.window()
        self.assertEqual(window.text(FILE_PATH), windows_path(path))
        self.assertEqual(window.text(PORT), "Com10")
        self.assertEqual(len(window.bars()), 2)
        app.exit()
        self.assertSavedSettings(windows_path(path), 9)


class SettingsFileTest(WindowTest):

    def test_a_settings_file_that_cannot_be_written_costs_only_the_remembered_choice(self):
        # A folder in the settings file's place can be neither read nor written, like
        # update.cfg in a folder that the user may not write to.
        folder = UpdaterApp.make_folder(self.case_name())
        os.makedirs(os.path.join(folder, "update.cfg"))
        path = windows_path(write_update_file(os.path.join(folder, "chosen.upd"), ["A", "B"]))
        for _ in range(2):
            app = self.start(folder=folder)
            window = app.window()
            self.assertEqual((window.text(FILE_PATH), window.text(PORT)), ("", "Com1"))
            self.assertIdle(window)
            app.set_path(path)
            app.command(OPEN)
            app.wait_until(lambda w: len(w.bars()) == 2)
            app.probe("select", MAIN_TITLE, str(PORT), "4")
            self.assertEqual(app.window().text(PORT), "Com5")
            # Exit ends the program at once, without a message.
            app.exit()
            self.assertEqual(app.process.returncode, 0)
            self.assertTrue(os.path.isdir(app.settings_path()))


class PortTest(WindowTest):

    def test_a_port_that_cannot_be_opened_is_named(self):
        DISPLAY.map_port(9, "/nonexistent/serial-device")
        path = write_update_file(os.path.join(SETTINGS.work, "port.upd"), ["A"])
        app = self.start(self.settings_for(path, 8))
        app.click(UPDATE)
        self.assertEqual(app.message_box(), MSG["MsgPortInUse"] % "COM9")
        self.assertIdle(app.window())

    def test_a_bad_file_ends_before_the_port_is_opened(self):
        # The port cannot be opened: a file read through before it ends first,
        # with what is wrong and where on the line before the status line.
        DISPLAY.map_port(9, "/nonexistent/serial-device")
        path = write_update_file(os.path.join(SETTINGS.work, "cut.upd"), ["A", "B"])
        size = os.path.getsize(path) - 100
        with open(path, "rb+") as cut:
            cut.truncate(size)
        app = self.start(self.settings_for(path, 8))
        app.click(UPDATE)
        status = ("the record's data are cut off or badly coded (target 2, file offset %d)\n"
                  % size) + MSG["MsgBadRecord"] % windows_path(path)
        self.assertEqual(app.message_box(), status)
        window = app.window()
        self.assertIdle(window)
        self.assertEqual(window.text(STATUS_LINE), status)

    def test_cancel_before_the_device_answers_ends_quietly(self):
        self.device(SilentDevice(4))
        path = write_update_file(os.path.join(SETTINGS.work, "silent.upd"), ["A"])
        app = self.start(self.settings_for(path, 3))
        app.click(UPDATE)
        running = app.wait_until(lambda w: w.enabled(CANCEL))
        self.assertRunning(running)
        # A file without a checksum is said to be so above the status line.
        switch_on = (MSG["MsgNoChecksum"] % windows_path(path)) + "\n" + MSG["MsgSwitchOn"]
        self.assertEqual(running.text(STATUS_LINE), switch_on)

        # Neither Escape nor the close command ends the dialog while it runs.
        app.key(VK_ESCAPE)
        app.syscommand(SC_CLOSE)
        self.assertTrue(app.window().enabled(CANCEL))

        app.click(CANCEL)
        idle = self.wait_until_idle()
        self.assertEqual(idle.text(STATUS_LINE), switch_on)
        self.assertFalse(app.present(BOX_TITLE))


class BrowseTest(WindowTest):

    def file_dialog(self):
        self.app.probe("wait", OPEN_TITLE)
        return self.app.window(OPEN_TITLE)

    def cancel_file_dialog(self):
        self.app.click(IDCANCEL, OPEN_TITLE)
        self.app.probe("gone", OPEN_TITLE, "10000")

    def test_browse_starts_in_our_folder_and_checks_the_chosen_file(self):
        app = self.start()
        app.click(BROWSE)
        dialog = self.file_dialog()
        self.assertEqual(dialog.text(LOOK_IN), os.path.basename(app.folder))
        self.assertEqual(dialog.control(FILE_NAME, "Edit")["text"], "*.upd")
        types = dialog.control(FILE_TYPES)
        self.assertEqual((types["text"], types["count"]), ("Updatefiles (*.upd)", 2))
        self.assertFalse(dialog.control(READ_ONLY, "Button")["visible"])
        self.cancel_file_dialog()
        self.assertEqual(app.window().text(FILE_PATH), "")

        chosen = windows_path(write_update_file(app.file("chosen.upd"), ["A", "B"]))
        app.click(BROWSE)
        self.file_dialog()
        app.probe("settext", OPEN_TITLE, str(FILE_NAME), chosen)
        app.key(VK_RETURN, OPEN_TITLE)
        app.probe("gone", OPEN_TITLE, "10000")
        self.assertEqual(app.wait_until(lambda w: len(w.bars()) == 2).text(FILE_PATH), chosen)

    def test_browse_from_a_folder_path_remembers_the_folder_pattern(self):
        app = self.start()
        folder = app.file("data")
        os.makedirs(folder)
        app.set_path(windows_path(folder) + "\\\\")
        app.click(BROWSE)
        self.assertEqual(self.file_dialog().text(LOOK_IN), "data")
        self.cancel_file_dialog()
        # The close command saves the path as the dialog holds it; Exit would
        # first take it back from the edit field.
        app.syscommand(SC_CLOSE)
        app.process.wait(timeout=30)
        self.assertSavedSettings(windows_path(folder) + "\\*.upd", 0)


class AboutTest(WindowTest):

    def test_system_menu_item_opens_the_about_box(self):
        app = self.start()
        # Alt+Space opens the system menu; "o" is the mnemonic of "Inf&o about Update...".
        app.type_keys("alt+space")
        time.sleep(0.5)
        app.screenshot("system-menu.png")
        app.type_keys("o")
        app.probe("wait", ABOUT_TITLE)
        about = app.window(ABOUT_TITLE)
        self.assertEqual(about.text(VERSION_LINE), "Update Version V1.7")
        self.assertFalse(app.window().rect == about.rect)
        app.click(IDOK, ABOUT_TITLE)
        app.probe("gone", ABOUT_TITLE, "10000")
        self.assertIdle(app.window())


class UpdateTest(WindowTest):

    def test_update_of_the_sample_file(self):
        self.device(Devsim(3, *SAMPLE_DEVICE, *LINE_SPEED))
        # Where a user would keep it, so that the screenshot shows a plain path.
        updates = os.path.join(DISPLAY.prefix, "drive_c", "Updates")
        os.makedirs(updates, exist_ok=True)
        shutil.copy(SETTINGS.sample, updates)
        sample = "C:\\Updates\\sample.upd"
        app = self.start("%s\nPort=2\n" % sample)
        app.click(UPDATE)
        self.assertRunning(app.wait_until(lambda w: w.enabled(CANCEL)))

        # Neither Escape nor the close command ends the dialog while it runs.
        app.key(VK_ESCAPE)
        app.syscommand(SC_CLOSE)
        app.wait_until(lambda w: 0 < w.bars()[0]["position"] and w.bars()[2]["position"] < 100)
        app.screenshot("window-during-update.png")

        self.assertEqual(app.message_box(timeout=120), MSG["MsgResult"] % (3, 3))
        idle = self.wait_until_idle()
        self.assertEqual(idle.row_labels(), [(" Main board", "100% "), (" Display", "100% "),
                                             (" Logic (demo chip)", "100% ")])
        self.assertEqual([bar["position"] for bar in idle.bars()], [100, 100, 100])
        app.exit()
        self.assertSavedSettings(sample, 2)

    def start_long_update(self):
        """Starts an update of three large firmware targets; returns once the
        first one is being sent."""
        self.device(Devsim(3, *THREE_FIRMWARE_TARGETS, *LINE_SPEED))
        path = write_update_file(os.path.join(SETTINGS.work, "long.upd"),
                                 ["Main board", "Display", "Radio"], size=30000)
        app = self.start(self.settings_for(path, 2))
        app.click(UPDATE)
        app.wait_until(lambda w: w.bars()[0]["position"] > 0)
        return app

    def open_warning(self):
        self.app.click(CANCEL)
        self.app.probe("wait", WARNING_TITLE)
        warning = self.app.window(WARNING_TITLE)
        self.assertEqual(warning.text(WARNING_TEXT), MSG["MsgCancelWarning"])
        self.assertEqual(warning.focused(), [YES])
        self.assertFalse(self.app.window().enabled(CANCEL))

    def close_warning_by(self, press):
        press()
        self.app.probe("gone", WARNING_TITLE, "10000")
        self.app.wait_until(lambda w: w.enabled(CANCEL))

    def test_cancel_then_yes_stops_the_update_quietly(self):
        app = self.start_long_update()
        self.open_warning()
        self.close_warning_by(lambda: app.key(VK_ESCAPE, WARNING_TITLE))  # Escape means No
        self.open_warning()
        app.click(YES, WARNING_TITLE)
        idle = self.wait_until_idle()
        self.assertEqual(idle.text(STATUS_LINE), MSG["MsgCancelledByUser"])
        # The rows from the one being sent on read "cancelled"; those before are done.
        percents = [percent for _, percent in idle.row_labels()]
        cancelled = [re.fullmatch(r"\d+% " + MSG["MsgCancelled"], p) is not None
                     for p in percents]
        first = cancelled.index(True)
        self.assertEqual(cancelled[first:], [True] * (3 - first))
        self.assertEqual(percents[:first], ["100% "] * first)
        self.assertEqual(percents[2], "0% " + MSG["MsgCancelled"])
        self.assertFalse(app.present(BOX_TITLE))

    def test_cancel_then_no_lets_the_update_finish(self):
        app = self.start_long_update()
        self.open_warning()
        self.close_warning_by(lambda: app.click(NO, WARNING_TITLE))
        self.assertEqual(app.message_box(timeout=120), MSG["MsgResult"] % (3, 3))
        self.wait_until_idle()

    def test_the_warning_goes_when_the_update_ends_on_its_own(self):
        app = self.start_long_update()
        self.open_warning()
        # The user answers neither Yes nor No: the update runs to its end, and the
        # warning closes before the result is shown.
        self.assertEqual(app.message_box(timeout=120), MSG["MsgResult"] % (3, 3))
        self.assertFalse(app.present(WARNING_TITLE))
        self.wait_until_idle()


class StationTest(unittest.TestCase):
    """update-station.exe under Wine: it serves its page and updates a device on a
    COM port, as seen from this machine's side of Wine's sockets."""

    def start_station(self, port):
        folder = os.path.join(SETTINGS.work, "cases", self.id().split(".")[-1])
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        listen = "127.0.0.1:%d" % free_tcp_port()
        self.errors = os.path.join(folder, "station.err")
        with open(self.errors, "w") as errors:
            station = subprocess.Popen(
                ["wine", os.path.join(SETTINGS.win_build, "tools", "update-station.exe"),
                 "--file", windows_path(SETTINGS.sample), "--port", "bench=COM%d" % port,
                 "--listen", listen, "--log", "line.log"],
                cwd=folder, env=DISPLAY.env, stdout=subprocess.PIPE, stderr=errors, text=True)
        self.addCleanup(self.stop, station)
        first = station.stdout.readline().strip()
        self.assertEqual(first, MSG["MsgStationAddress"] % ("http://" + listen + "/"), self.said())
        return station, "http://" + listen + "/", folder

    def said(self):
        with open(self.errors, encoding="utf-8", errors="replace") as errors:
            return errors.read()

    @staticmethod
    def stop(station):
        if station.poll() is None:
            station.kill()
            station.wait()
        station.stdout.close()

    @staticmethod
    def get(url, headers=None):
        request = urllib.request.Request(url, headers=headers or {})
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, reply.headers.get("Content-Type"), reply.read().decode("utf-8")

    def state(self, page):
        return json.loads(self.get(page + "api/state")[2])

    def wait_for_state(self, page, condition, timeout=120):
        deadline = time.time() + timeout
        while True:
            state = self.state(page)
            if condition(state):
                return state
            if time.time() > deadline:
                raise AssertionError("timed out; last state: %s\n%s" % (state, self.said()))
            time.sleep(0.5)

    def test_the_station_serves_its_page_and_updates_a_device(self):
        device = Devsim(4, *SAMPLE_DEVICE, "--updates", "1")
        self.addCleanup(device.close)
        station, page, folder = self.start_station(4)

        status, kind, html = self.get(page)
        self.assertEqual((status, kind), (200, "text/html; charset=utf-8"))
        token = re.search(r'<meta name="station-token" content="([0-9a-f]+)"', html)
        self.assertIsNotNone(token, html)
        for name, kind_wanted in (("station.css", "text/css"), ("station.js", "text/javascript")):
            self.assertEqual(self.get(page + name)[:2], (200, kind_wanted + "; charset=utf-8"))

        passed = self.wait_for_state(page, lambda s: s["totals"]["passed"] == 1)
        self.assertEqual([(p["label"], p["state"], p["passed"], p["failed"])
                          for p in passed["ports"]], [("bench", "passed", 1, 0)])
        self.assertEqual(passed["totals"]["failed"], 0)
        self.assertEqual([(r["label"], r["outcome"]) for r in passed["results"]],
                         [("bench", "passed")])

        # Stop from the page's own token ends the line, as on Linux.
        stop = urllib.request.Request(page + "api/stop", data=b"{}", method="POST",
                                      headers={"Origin": page.rstrip("/"),
                                               "X-Station-Token": token.group(1)})
        with urllib.request.urlopen(stop, timeout=30) as reply:
            self.assertEqual(reply.status, 200)
        self.assertEqual(station.wait(timeout=60), 0, self.said())
        with open(os.path.join(folder, "line.log"), encoding="utf-8") as log:
            ends = [entry for entry in map(json.loads, log) if entry["entry"] == "end"]
        self.assertEqual([(entry["port"], entry["exit"]) for entry in ends], [("COM4", 0)])


def free_tcp_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SignatureTest(WindowTest):
    """A trusted-keys folder beside Update.exe: the signature state shown with the
    file's rows, and a file its keys did not sign refused with its reason."""

    # Keys of the tests only (the same as testsupport/test_keys.cpp's signer A).
    SIGNER_KEY = """-----BEGIN EC PARAMETERS-----
BggqhkjOPQMBBw==
-----END EC PARAMETERS-----
-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIAS8GwpDsavLKPwk/XQhxL5vryJhvzHZGc87OceEyJhsoAoGCCqGSM49
AwEHoUQDQgAEbtYiTInRuQKONT1MLRFtwWzqNYN2tI1RaWATNjmByeWmlawHI2K+
oWu+upvPHyiYaWuroxxwErsMV0iM9pzvSA==
-----END EC PRIVATE KEY-----
"""
    SIGNER_PUBLIC_KEY = """-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbtYiTInRuQKONT1MLRFtwWzqNYN2
tI1RaWATNjmByeWmlawHI2K+oWu+upvPHyiYaWuroxxwErsMV0iM9pzvSA==
-----END PUBLIC KEY-----
"""
    SIGNER_ID = "9196fd4cf5ade1cc"

    def test_a_file_the_trusted_keys_did_not_sign_is_refused(self):
        DISPLAY.map_port(9, "/nonexistent/serial-device")
        folder = UpdaterApp.make_folder(self.case_name())
        os.makedirs(os.path.join(folder, "trusted-keys"))
        with open(os.path.join(folder, "trusted-keys", "publisher.pem"), "w") as key:
            key.write(self.SIGNER_PUBLIC_KEY)
        with open(os.path.join(folder, "publisher-private.key"), "w") as key:
            key.write(self.SIGNER_KEY)
        plain = write_update_file(os.path.join(folder, "plain.upd"), ["A"])
        packed = os.path.join(folder, "packed.upd")
        signed = os.path.join(folder, "signed.upd")
        mkupd = os.path.join(SETTINGS.native_build, "tools", "mkupd")
        with open(os.path.join(folder, "image.bin"), "wb") as image:
            image.write(bytes(range(256)) * 4)
        subprocess.run([mkupd, "-o", packed, "--firmware", "01", "A",
                        os.path.join(folder, "image.bin")], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([mkupd, "--sign", os.path.join(folder, "publisher-private.key"),
                        "--in", packed, "-o", signed], check=True, stdout=subprocess.DEVNULL)

        app = self.start(self.settings_for(plain, 8), folder=folder)
        self.assertEqual(app.window().text(STATUS_LINE),
                         (MSG["MsgSignatureLine"] % MSG["MsgStateUnsigned"]) + "\n" + MSG["MsgIdle"])
        app.click(UPDATE)
        refusal = MSG["MsgNotSigned"] % windows_path(plain)
        self.assertEqual(app.message_box(), refusal)
        self.assertEqual(app.window().text(STATUS_LINE), refusal)
        self.assertIdle(app.window())

        app.set_path(windows_path(signed))
        app.command(OPEN)
        trusted = MSG["MsgStateTrusted"] % self.SIGNER_ID
        app.wait_until(lambda w: w.text(STATUS_LINE).startswith(MSG["MsgSignatureLine"] % trusted))
        app.screenshot("signed-file.png")
        # The signed file passes: the update goes on to the port, which cannot be opened.
        app.click(UPDATE)
        self.assertEqual(app.message_box(), MSG["MsgPortInUse"] % "COM9")
        self.assertIdle(app.window())


class PackageTest(WindowTest):
    """The Update.exe of an unpacked Windows zip, started where the user unpacked it."""

    def test_the_window_of_the_unpacked_zip(self):
        if not SETTINGS.package_folder:
            self.skipTest("needs --package-folder")
        app = self.start(folder=SETTINGS.package_folder)
        window = app.window()
        self.assertEqual(window.title, MAIN_TITLE)
        self.assertEqual(window.text(STATUS_LINE), MSG["MsgIdle"])
        self.assertIdle(window)
        app.screenshot("package-window.png")
        app.exit()
        # The settings file goes beside Update.exe, into the unpacked folder.
        self.assertTrue(os.path.isfile(app.settings_path()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--win-build", required=True)
    parser.add_argument("--native-build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--artifacts")
    parser.add_argument("--package-folder")
    global SETTINGS
    SETTINGS, rest = parser.parse_known_args()
    SETTINGS.win_build = os.path.abspath(SETTINGS.win_build)
    SETTINGS.native_build = os.path.abspath(SETTINGS.native_build)
    SETTINGS.sample = os.path.join(SETTINGS.native_build, "samples", "sample.upd")
    SETTINGS.work = os.path.abspath(SETTINGS.work or tempfile.mkdtemp(prefix="gui-test-"))
    SETTINGS.artifacts = os.path.abspath(SETTINGS.artifacts or
                                         os.path.join(SETTINGS.work, "artifacts"))
    if SETTINGS.package_folder:
        SETTINGS.package_folder = os.path.abspath(SETTINGS.package_folder)
    os.makedirs(SETTINGS.work, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False).result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - len(result.skipped)
    print("gui: %d passed, %d failed" % (passed, failed))
    sys.exit(0 if result.wasSuccessful() and passed > 0 else 1)


if __name__ == "__main__":
    main()
