#!/usr/bin/python3
"""Kovlin in a user's hands: the built program under a real X server, driven as a user drives it.

The test starts its own Xvfb on a free display, openbox, a session bus with the AT-SPI bus on it, and a
telnet host (inetutils-telnetd, inetd-style on each accepted loopback connection, running a login
script of its own). It then starts kovlin with a fresh home and settings, finds the windows, menus and
controls through AT-SPI by the texts the program shows, clicks and types with xdotool, and looks at
the screen through xwd screenshots:

  serial peer    before the start: the user's settings map COM1 to a pseudo-terminal the test holds
  start          no error box at start
  fkey bar       a first start shows the function-key bar with the terminal set's captions, no chat bar
  new            ファイル > 新規作成 opens a terminal window whose view fits 80 x 24 cells of the screen font
  terminal file  a terminal file naming the loopback host (made with the program's own document code)
  open           the terminal file opened from the File menu
  connect        通信 > 接続する connects; the host's marks in the corners show 80 x 24 on the screen
  log            ファイル > ログの記録 starts the terminal log
  type           typed text reaches the host and its answer is on the screen
  zmodem         a download the host starts (sz) lands in the download folder, the same bytes
  host ends      the host ends the session; the log holds the host's text
  save / close   上書き保存 writes the terminal with its ring and screen, 閉じる closes it
  reopen         開く brings the terminal back with the same screen
  bars at start  a first start shows the standard tool bar alone; terminal bars: a terminal window adds
                 ターミナル1 and ターミナル2, ターミナル3 stays hidden (a screenshot of each)
  bar connect    the tool bar's 接続する button connects; the host hears a typed line
  fkeys / chat   F5 (the terminal's own key) puts it on line, F8 sends its string to the host, and a
                 line typed in the chat bar (ウィンドウ > チャット) reaches the host as text and CR;
                 the function-key bar shows the terminal's captions
  sheet telnet   a new terminal set up in 設定 for the loopback host: it is told the terminal type and
                 hears the typed text
  sheet com      a new terminal set up in 設定 for COM1, which the settings map to a pseudo-terminal the
                 test holds with a modem of its own: it dials, and the modem hears the typed text at the
                 speed the sheet set
  sheet on line  the sheet changes the speed and the kanji code of the open line
  macro terminal a macro on the reopened terminal dials the loopback host, waits for its banner, talks
                 to it and follows the host's end with its hang-up watch
  macro send text a macro's SENDTEXT on the e2e terminal: the host hears the file from its second line,
                 each line after its answer to the one before, and what the macro sends next only after
                 the send has ended
  text           a text file opened from ファイル > 開く: Japanese text typed through the input method (a
                 commit string), found (編集 > 検索), replaced once and then everywhere (編集 > 置換), the
                 Replace All undone in one step (元に戻す), saved: the file holds the code page 932 bytes
  sheet tel      a new terminal set up in 設定 for a telephony line: the modem the modem sheet put on COM1
                 is dialled through the telephony layer, the test's modem connects, typed text reaches it
                 and its own text shows on the terminal's screen, and 切断する hangs the call up
  exit           ファイル > 終了 ends the program with code 0 and no window left

Every step must pass; the first that fails ends the run, and the steps after it are listed as not
run. Every process the test starts is stopped however it ends. A failure saves a screenshot and the program's output under the artifacts
folder and says where they are; a passing run keeps its screenshots there too.
"""
import argparse
import ctypes
import hashlib
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import termios
import threading
import time
import traceback

# The texts the program shows (app/ui/main_menus.cpp); AT-SPI gives them without the "&" of the
# mnemonic and with the shortcut after a tab.
MENU_FILE = "ファイル(&F)"
MENU_COMM = "通信(&C)"
MENU_EDIT = "編集(&E)"
ITEM_NEW = "新規作成(&N)"
ITEM_OPEN = "開く(&O)..."
ITEM_CLOSE = "閉じる(&C)"
ITEM_SAVE = "上書き保存(&S)"
ITEM_LOG = "ログの記録(&G)"
ITEM_EXIT = "終了(&X)"
ITEM_CONNECT = "接続する(&C)"
ITEM_FIND = "検索(&F)..."
ITEM_REPLACE = "置換(&E)..."
ITEM_UNDO = "元に戻す(&U)"
ITEM_DISCONNECT = "切断する(&D)"
STATUS_CONNECTED = "接続しました"

# What the host prints and answers (the login script below).
HOST_READY = "KOVLIN E2E HOST READY"
TYPED = "hello kovlin"
ANSWER = "HOST HEARD: HELLO KOVLIN"
ANSWER_ROW = 4  # the row the first answer lands on: the one after the banner on row 3
LAST_LINE = "LINE 30"

DEFAULT_WAIT = 30.0

LOGIN_SCRIPT = r"""#!/bin/sh
# The test's host. What it hears and does goes into files beside it.
here='@HERE@'
# No echo: what the host writes is only its own. Its newlines reach the terminal as CR LF (the pty's
# output mapping).
stty -echo 2>/dev/null
echo started >> "$here/events.txt"
# The terminal type the telnet client gave, as telnetd passes it on.
printf 'term %s\n' "$TERM" >> "$here/events.txt"
# Reverse-video cells in the top left and bottom right corner of a 24 x 80 screen, then the banner.
printf '\033[2J\033[H\033[7m \033[m\033[24;80H\033[7m \033[m\033[3;1H@READY@\n'
while IFS= read -r line; do
  line=$(printf '%s' "$line" | tr -d '\r')
  printf '%s\n' "$line" >> "$here/heard.txt"
  case "$line" in
    get)
      # lrzsz flushes its terminal's output as it exits, which would drop its last bytes on the pty.
      (cd "$here/files" && LD_PRELOAD='@NOFLUSH@' sz -q payload.bin 2>>"$here/sz.err")
      echo "sz $?" >> "$here/events.txt" ;;
    put)
      mkdir -p "$here/up"
      (cd "$here/up" && LD_PRELOAD='@NOFLUSH@' rz -q 2>>"$here/rz.err")
      echo "rz $?" >> "$here/events.txt" ;;
    bye)
      i=1
      while [ $i -le 30 ]; do printf 'LINE %02d\n' $i; i=$((i + 1)); done
      # telnetd reads its pseudo-terminal once more when this script has gone and then closes: what it
      # had not read by then is lost. The terminal answers a status request only after everything
      # before it has reached it, so the script goes once the answer (ESC [ 0 n) is back, read up to its
      # last byte whatever came before it (or up to the end of the input). A VT52 terminal answers no
      # such request: five seconds stand in for the answer there.
      stty raw -echo 2>/dev/null
      printf '\033[5n'
      python3 -c 'import os, select, time
end = time.monotonic() + 5
while select.select([0], [], [], max(0.0, end - time.monotonic()))[0]:
    if os.read(0, 1) in (b"n", b""): break'
      echo bye >> "$here/events.txt"
      exit 0 ;;
    *)
      printf 'HOST HEARD: %s\n' "$(printf '%s' "$line" | tr a-z A-Z)" ;;
  esac
done
"""


class StepFailed(Exception):
    pass


def is_main_title(name):
    """The main window's title: the program's name, followed by the state of a running macro."""
    return name == "Kovlin" or (name or "").startswith("Kovlin [")


def menu_name(text):
    """The name AT-SPI gives a menu item of this text: no mnemonic marks, nothing after a tab."""
    return text.split("\t")[0].replace("&", "")


# ---- processes ------------------------------------------------------------------------------------------


class Processes:
    """Every process the test starts, each in a session of its own, stopped at the end."""

    def __init__(self, logdir):
        self.logdir = logdir
        self.procs = []

    def start(self, name, argv, env, pass_fds=(), stdout=None, stdin=None, cwd=None):
        err = open(os.path.join(self.logdir, name + ".err"), "wb")
        out = stdout if stdout is not None else open(os.path.join(self.logdir, name + ".out"), "wb")
        p = subprocess.Popen(argv, env=env, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                             stdout=out, stderr=err, pass_fds=pass_fds, cwd=cwd, start_new_session=True)
        self.procs.append((name, p))
        return p

    def adopt(self, name, proc):
        self.procs.append((name, proc))

    def stop_all(self):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 3
        for name, p in reversed(self.procs):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            # The whole session: what the process started goes with it.
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                p.wait(2)
            except subprocess.TimeoutExpired:
                pass


def read_line_from_fd(fd, timeout):
    """The first line written to a pipe, within `timeout` seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise StepFailed("no answer on the start-up pipe within %.0f s" % timeout)
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


# ---- the telnet host ------------------------------------------------------------------------------------


class TelnetHost:
    """inetutils-telnetd on every connection accepted on a loopback port, running the login script."""

    def __init__(self, procs, env, script):
        self.procs = procs
        self.env = env
        self.script = script
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.connections = 0
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            conn.setblocking(True)
            self.procs.start("telnetd-%d" % self.connections, ["/usr/sbin/telnetd", "-h", "-E", self.script],
                             self.env, stdin=conn, stdout=conn)
            conn.close()

    def stop(self):
        self.stopping = True
        self.thread.join(2)
        self.sock.close()


# ---- the screen -----------------------------------------------------------------------------------------


class Shot:
    """One screenshot of the whole screen, as RGB samples scaled to 0..255."""

    def __init__(self, display, env, path_ppm):
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], env=env, capture_output=True,
                             check=True, timeout=20).stdout
        ppm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True, timeout=20).stdout
        with open(path_ppm, "wb") as f:
            f.write(ppm)
        # P6 header: magic, width, height, maxval, one whitespace byte; 16-bit samples when maxval > 255.
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos) + 1
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        pos += 1
        if fields[0] != b"P6":
            raise StepFailed("xwdtopnm did not write a P6 picture")
        self.width, self.height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
        data = ppm[pos:]
        if maxval > 255:
            data = bytes(data[i] for i in range(0, len(data), 2))  # the high byte of each sample
        elif maxval != 255:
            data = bytes(v * 255 // maxval for v in data)
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]


class CellGrid:
    """The terminal's cells as the view shows them: found from the host's reverse-video corner cells."""

    def __init__(self, shot, view, cell_w, cell_h):
        self.shot = shot
        self.view = view  # (x, y, width, height) on the screen
        self.cw = cell_w
        self.ch = cell_h
        x, y, w, h = view
        # The background is what most of the view shows.
        counts = {}
        for yy in range(y, y + h, 3):
            for xx in range(x, x + w, 3):
                p = shot.pixel(xx, yy)
                counts[p] = counts.get(p, 0) + 1
        self.background = max(counts, key=counts.get)
        self.origin = None

    def ink(self, x, y):
        p = self.shot.pixel(x, y)
        b = self.background
        return abs(p[0] - b[0]) + abs(p[1] - b[1]) + abs(p[2] - b[2]) > 96

    def solid(self, x0, y0, w, h):
        """The share of ink in a rectangle (the parts outside the view count as no ink)."""
        vx, vy, vw, vh = self.view
        total = 0
        inked = 0
        for yy in range(y0, y0 + h):
            for xx in range(x0, x0 + w):
                total += 1
                if vx <= xx < vx + vw and vy <= yy < vy + vh and self.ink(xx, yy):
                    inked += 1
        return inked / total if total else 0.0

    def find_top_left_cell(self):
        """The reverse-video cell at row 1, column 1: the first ink from the top, as wide and high as a
        cell. None when the view shows no such block."""
        vx, vy, vw, vh = self.view
        for yy in range(vy, vy + vh // 3):
            for xx in range(vx, vx + vw // 3):
                if self.ink(xx, yy) and self.solid(xx, yy, self.cw, self.ch) > 0.95:
                    self.origin = (xx, yy)
                    return self.origin
        return None

    def cell_rect(self, row, col):
        ox, oy = self.origin
        return ox + (col - 1) * self.cw, oy + (row - 1) * self.ch, self.cw, self.ch

    def cell_inside_view(self, row, col):
        x, y, w, h = self.cell_rect(row, col)
        vx, vy, vw, vh = self.view
        return vx <= x and x + w <= vx + vw and vy <= y and y + h <= vy + vh

    def cell_has_ink(self, row, col):
        x, y, w, h = self.cell_rect(row, col)
        return self.solid(x, y, w, h) > 0.0

    def ink_map(self, rows, cols):
        return [[self.cell_has_ink(r, c) for c in range(1, cols + 1)] for r in range(1, rows + 1)]


# ---- the run --------------------------------------------------------------------------------------------


class Run:
    def __init__(self, args):
        self.args = args
        self.artifacts = os.path.abspath(args.artifacts)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.root = os.path.join(self.artifacts, "run")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        self.hostdir = os.path.join(self.root, "host")
        for d in (self.home, self.config, os.path.join(self.hostdir, "files")):
            os.makedirs(d)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.logs = os.path.join(self.artifacts, "logs")
        os.makedirs(self.logs)
        self.procs = Processes(self.logs)
        self.env = self._base_env()
        self.display = None
        self.kovlin = None
        self.host = None
        self.desktop = None
        self.allowed_dialogs = ()
        self.results = []
        self.shots = 0
        # Every wait ends by then, so that the run ends, and stops what it started, before the test's
        # time runs out.
        self.deadline = time.monotonic() + args.budget

    def _base_env(self):
        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER", "XDG_SESSION_TYPE", "XAUTHORITY"):
            env.pop(name, None)
        # A sanitized build's leak check at the end would count what the desktop's libraries keep.
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + supp]))
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        return env

    # ---- the desktop: X server, window manager, buses

    def start_desktop(self):
        r, w = os.pipe()
        self.procs.start("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten",
                                  "tcp", "-noreset"], self.env, pass_fds=(w,))
        os.close(w)
        self.display = ":" + read_line_from_fd(r, 20)
        os.close(r)
        self.env["DISPLAY"] = self.display

        r, w = os.pipe()
        self.procs.start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  "--print-address=%d" % w], self.env, pass_fds=(w,))
        os.close(w)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from_fd(r, 20)
        os.close(r)

        self.procs.start("openbox", ["openbox", "--sm-disable"], self.env)
        self.wait_for("the window manager", lambda: b"window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True).stdout,
            check_dialogs=False)

        self.procs.start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], self.env)
        self.wait_for("the AT-SPI bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True).returncode == 0,
            check_dialogs=False)

        # pyatspi reaches the bus of the environment it is imported in.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"):
            os.environ[name] = self.env[name]
        global pyatspi
        import pyatspi  # noqa: E402 (needs the environment above)
        self.desktop = pyatspi.Registry.getDesktop(0)

    def start_host(self):
        script = os.path.join(self.hostdir, "login.sh")
        with open(script, "w") as f:
            f.write(LOGIN_SCRIPT.replace("@HERE@", self.hostdir).replace("@READY@", HOST_READY)
                    .replace("@NOFLUSH@", self.args.noflush))
        os.chmod(script, 0o755)
        self.payload = os.urandom(300 * 1024 + 123)
        with open(os.path.join(self.hostdir, "files", "payload.bin"), "wb") as f:
            f.write(self.payload)
        self.host = TelnetHost(self.procs, self.env, script)

    def host_file(self, name):
        try:
            with open(os.path.join(self.hostdir, name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def start_kovlin(self):
        env = dict(self.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # Input-method text: what the test puts into this file reaches the focused window as a commit string.
        self.commit_file = os.path.join(self.root, "commit-string.txt")
        env["KOVLIN_TEST_COMMIT_FILE"] = self.commit_file
        self.kovlin = self.procs.start("kovlin", [self.args.kovlin], env, cwd=self.root)

    # ---- waiting

    def wait_for(self, what, predicate, timeout=DEFAULT_WAIT, check_dialogs=True):
        deadline = min(time.monotonic() + timeout, self.deadline)
        while True:
            if check_dialogs:
                self.check_no_unexpected_dialog()
            if self.kovlin is not None and self.kovlin.poll() is not None and what != "the program's end":
                raise StepFailed("the program ended (code %s) while waiting for %s" % (self.kovlin.returncode,
                                                                                    what))
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                if deadline == self.deadline:
                    raise StepFailed("%s: not before the end of the run's %.0f s" % (what, self.args.budget))
                raise StepFailed("%s: not within %.0f s" % (what, timeout))
            time.sleep(0.1)

    def observe(self, what, seconds):
        """Watches for `seconds` that nothing unexpected appears (a condition over time, not a pause)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.check_no_unexpected_dialog()
            if self.kovlin.poll() is not None:
                raise StepFailed("the program ended (code %s) during %s" % (self.kovlin.returncode, what))
            time.sleep(0.1)

    # ---- AT-SPI

    def app(self):
        for a in self.children(self.desktop):
            try:
                if a.get_process_id() == self.kovlin.pid:
                    return a
            except Exception:
                continue
        return None

    def top_levels(self):
        a = self.app()
        if a is None:
            return []
        return self.children(a)

    @staticmethod
    def children(acc):
        """The children of `acc` as they are now; an accessible that vanished mid-walk has none (a
        window closing while the tree is read is "not there yet", not a fault of the run)."""
        out = []
        try:
            for i in range(acc.childCount):
                c = acc.getChildAtIndex(i)
                if c is not None:
                    out.append(c)
        except Exception:
            pass
        return out

    def dialogs(self):
        """The program's top-level windows that are shown, other than its main window."""
        found = []
        for w in self.top_levels():
            try:
                if not w.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                role = w.getRole()
            except Exception:
                continue
            if role == pyatspi.ROLE_FRAME and is_main_title(w.name):
                continue
            if role in (pyatspi.ROLE_WINDOW, pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU, pyatspi.ROLE_TOOL_TIP):
                continue
            found.append(w)
        return found

    def describe(self, acc, depth=0, limit=4):
        lines = ["%s[%s] %r" % ("  " * depth, acc.getRoleName(), acc.name)]
        if depth < limit:
            for c in self.children(acc):
                lines.extend(self.describe(c, depth + 1, limit))
        return lines

    def check_no_unexpected_dialog(self):
        for d in self.dialogs():
            try:
                role = d.getRole()
            except Exception:  # closed since it was listed
                continue
            # A message box is never expected: it is an error or a question the run should not meet.
            if role != pyatspi.ROLE_ALERT and any(re.search(pattern, d.name or "")
                                                         for pattern in self.allowed_dialogs):
                continue
            try:
                description = self.describe(d)
            except Exception:
                # Closed while it was being described: a window that goes by itself asks nothing of the
                # user, and the next look finds it again if it was still there.
                continue
            raise StepFailed("an unexpected window appeared:\n" + "\n".join(description))

    def find(self, root, predicate, depth=0, limit=14):
        if root is None:
            return None
        try:
            if predicate(root):
                return root
        except Exception:
            pass
        if depth >= limit:
            return None
        for c in self.children(root):
            r = self.find(c, predicate, depth + 1, limit)
            if r is not None:
                return r
        return None

    def find_all(self, root, predicate, depth=0, limit=14, out=None):
        out = [] if out is None else out
        if root is None:
            return out
        try:
            if predicate(root):
                out.append(root)
        except Exception:
            pass
        if depth < limit:
            for c in self.children(root):
                self.find_all(c, predicate, depth + 1, limit, out)
        return out

    def main_frame(self):
        for w in self.top_levels():
            try:
                if w.getRole() == pyatspi.ROLE_FRAME and is_main_title(w.name):
                    return w
            except Exception:
                continue
        return None

    @staticmethod
    def showing(acc):
        try:
            return acc.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False

    @staticmethod
    def extents(acc):
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def terminal_windows(self):
        """The terminal windows inside the main window: frames in its document area."""
        frame = self.main_frame()
        area = self.find(frame, lambda a: a.getRole() == pyatspi.ROLE_LAYERED_PANE, limit=2)
        if area is None:
            return []
        return [c for c in self.children(area)
                if self.showing(c) and c.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_INTERNAL_FRAME)]

    def terminal_view(self, window):
        """A terminal window's view: the largest shown plain pane inside it."""
        panes = self.find_all(window, lambda a: a.getRole() == pyatspi.ROLE_FILLER and self.showing(a))
        if not panes:
            return None
        return max(panes, key=lambda p: self.extents(p)[2] * self.extents(p)[3])

    def status_texts(self):
        frame = self.main_frame()
        bar = self.find(frame, lambda a: a.getRole() == pyatspi.ROLE_STATUS_BAR, limit=2)
        if bar is None:
            return []
        return self.children(bar)

    def status_message(self):
        for label in self.status_texts():
            if label is not None and label.getRole() == pyatspi.ROLE_LABEL:
                return label.name or ""
        return ""

    def lamp(self, name):
        """A status-bar lamp ("LOG", "CD", ...): lit while its pane is enabled."""
        for label in self.status_texts():
            if label is not None and label.name == name:
                return label.getState().contains(pyatspi.STATE_ENABLED)
        return None

    # ---- X input

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, timeout=20)

    def pointer(self):
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True,
                             text=True, check=True, timeout=20).stdout
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(fields["X"]), int(fields["Y"])

    def click(self, acc):
        x, y, w, h = self.extents(acc)
        target = (x + w // 2, y + h // 2)
        # --sync waits for the pointer to move, and a pointer that is there already does not: xdotool then
        # waits 15 s before it gives up (a menu looked at twice in a row).
        if self.pointer() != target:
            self.xdotool("mousemove", "--sync", *target)
        self.xdotool("click", "1")

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "40", text)

    # ---- menus

    def menu_bar_item(self, text):
        frame = self.main_frame()
        bar = self.find(frame, lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR, limit=2)
        if bar is None:
            raise StepFailed("the main window has no menu bar")
        for i in range(bar.childCount):
            item = bar.getChildAtIndex(i)
            if item is not None and item.name == menu_name(text):
                return item
        raise StepFailed("the menu bar has no %s (it has %s)" %
                         (menu_name(text), [bar.getChildAtIndex(i).name for i in range(bar.childCount)]))

    def open_menu(self, menu_text):
        top = self.menu_bar_item(menu_text)
        popup = top.getChildAtIndex(0) if top.childCount else None
        if popup is None:
            raise StepFailed("%s has no menu" % menu_name(menu_text))
        self.click(top)
        self.wait_for("the %s menu to open" % menu_name(menu_text), lambda: self.showing(popup), 10)
        return popup

    def menu_items(self, popup):
        return [popup.getChildAtIndex(i) for i in range(popup.childCount)
                if popup.getChildAtIndex(i) is not None and popup.getChildAtIndex(i).getRole() != pyatspi.ROLE_SEPARATOR]

    def close_menu(self, popup):
        self.key("Escape")
        self.wait_for("the menu to close", lambda: not self.showing(popup), 10)

    def menu_item_state(self, menu_text, item_text):
        """(present, enabled, checked, name) of an item as the open menu shows it; the menu is closed
        again."""
        popup = self.open_menu(menu_text)
        try:
            for item in self.menu_items(popup):
                if item.name.split("\t")[0] == menu_name(item_text):
                    st = item.getState()
                    return True, st.contains(pyatspi.STATE_ENABLED), st.contains(pyatspi.STATE_CHECKED), item.name
            return False, False, False, None
        finally:
            self.close_menu(popup)

    def first_item_name(self, menu_text):
        popup = self.open_menu(menu_text)
        try:
            items = self.menu_items(popup)
            return items[0].name.split("\t")[0] if items else ""
        finally:
            self.close_menu(popup)

    def choose(self, menu_text, item_text):
        """Clicks a menu item as a user does: opens its menu, finds the item by its text, clicks it. A
        missing or disabled item fails the step."""
        popup = self.open_menu(menu_text)
        for item in self.menu_items(popup):
            if item.name.split("\t")[0] == menu_name(item_text):
                if not item.getState().contains(pyatspi.STATE_ENABLED):
                    self.close_menu(popup)
                    raise StepFailed("%s > %s is disabled" % (menu_name(menu_text), menu_name(item_text)))
                self.wait_for("%s to show" % menu_name(item_text), lambda: self.extents(item)[2] > 0, 10)
                self.click(item)
                self.wait_for("the menu to close", lambda: not self.showing(popup), 10)
                return
        names = [i.name for i in self.menu_items(popup)]
        self.close_menu(popup)
        raise StepFailed("%s has no item %s (it has %s)" % (menu_name(menu_text), menu_name(item_text), names))

    # ---- screenshots

    def screenshot(self, name):
        self.shots += 1
        ppm = os.path.join(self.artifacts, "%02d-%s.ppm" % (self.shots, name))
        shot = Shot(self.display, self.env, ppm)
        png = ppm[:-4] + ".png"
        with open(ppm, "rb") as src, open(png, "wb") as dst:
            if subprocess.run(["pnmtopng"], stdin=src, stdout=dst, stderr=subprocess.DEVNULL).returncode == 0:
                os.remove(ppm)
        return shot

    def grid(self, view_acc, name):
        shot = self.screenshot(name)
        return CellGrid(shot, self.extents(view_acc), self.cell_w, self.cell_h)

    # ---- files of the program

    def folder(self, name):
        return os.path.join(self.home, "Documents", "Kovlin", name)

    # ---- the steps ------------------------------------------------------------------------------------

    def step_start(self):
        self.start_kovlin()
        self.wait_for("the main window", lambda: self.app() is not None and self.main_frame() is not None and
                      self.showing(self.main_frame()))
        # An error box at start would come with the main window or right after it, at the first idle
        # moments (optional libraries, folders): none may come while the program settles.
        self.observe("the start", 3.0)
        if self.terminal_windows():
            raise StepFailed("a fresh start opened a document window")

    def step_new(self):
        out = subprocess.run([self.args.helper, "cells"], env=self.env, capture_output=True, text=True,
                             timeout=60)
        if out.returncode != 0:
            raise StepFailed("kv_e2e_helper cells: %s" % out.stderr)
        self.cell_w, self.cell_h = (int(v) for v in out.stdout.split())
        self.choose_new_kind(0)
        window = self.wait_for("a terminal window", lambda: (self.terminal_windows() or [None])[0])
        view = self.wait_for("its view", lambda: self.terminal_view(window))
        x, y, w, h = self.extents(view)
        # The text starts one cell in from the left edge (the line selection's margin), so 80 columns
        # take 81 cells. The window fits the screen it shows: room for a scroll bar and a frame's pixels
        # more, but not for another column of text beyond them, nor for another row.
        need_w, need_h = 81 * self.cell_w, 24 * self.cell_h
        most_w, most_h = need_w + 3 * self.cell_w, need_h + self.cell_h
        print("      the new terminal's view: %d x %d pixels, cells of %d x %d" % (w, h, self.cell_w, self.cell_h),
              flush=True)
        if not (need_w <= w < most_w and need_h <= h < most_h):
            raise StepFailed("the new terminal's view is %d x %d pixels: 80 x 24 cells of %d x %d take %d x %d, "
                             "and a window fitted to them is less than %d x %d" %
                             (w, h, self.cell_w, self.cell_h, need_w, need_h, most_w, most_h))
        self.new_window_name = window.name
        self.choose(MENU_FILE, ITEM_CLOSE)
        self.wait_for("the new terminal window to close", lambda: not self.terminal_windows())

    def choose_new_kind(self, downs):
        """ファイル > 新規作成, then the kind: terminals and texts can both be made, and the program asks which,
        the terminal first; `downs` presses of Down pick a later one."""
        self.allowed_dialogs = (r"^新規作成$",)
        self.choose(MENU_FILE, ITEM_NEW)
        self.wait_for("the choice of the new document's kind", lambda: (self.dialogs() or [None])[0])
        for _ in range(downs):
            self.key("Down")
        self.key("Return")
        self.wait_for("the choice to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()

    def step_terminal_file(self):
        self.term_path = os.path.join(self.root, "e2e.kvl")
        out = subprocess.run([self.args.helper, "terminal", self.term_path, "127.0.0.1", str(self.host.port), "e2e"],
                             env=self.env, capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise StepFailed("kv_e2e_helper terminal: %s" % out.stderr)

    def open_terminal_file(self):
        self.allowed_dialogs = (r".",)  # the file dialog
        self.choose(MENU_FILE, ITEM_OPEN)
        dialog = self.wait_for("the open dialog", lambda: (self.dialogs() or [None])[0])
        name = self.wait_for("the file name field", lambda: self.find(
            dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_FOCUSED)))
        del name
        self.type_text(self.term_path)
        self.key("Return")
        self.wait_for("the open dialog to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        window = self.wait_for("the terminal window of e2e.kvl", lambda: next(
            (w for w in self.terminal_windows() if "e2e" in (w.name or "")), None))
        return window

    def step_open(self):
        self.window = self.open_terminal_file()
        self.view = self.wait_for("its view", lambda: self.terminal_view(self.window))

    def step_connect(self):
        # The connecting window shows while the attempt runs.
        self.allowed_dialogs = (r"接続",)
        self.choose(MENU_COMM, ITEM_CONNECT)
        self.wait_for("the host's login script", lambda: "started" in self.host_file("events.txt"))
        self.wait_for("the connecting window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        name = self.first_item_name(MENU_COMM)
        if name != menu_name(ITEM_DISCONNECT):
            raise StepFailed("connected, but the first item of %s reads %r" % (menu_name(MENU_COMM), name))

        # The host marks row 1 column 1 and row 24 column 80: both must be on the screen, where a
        # 24 x 80 grid of the screen font's cells puts them, and inside the view.
        def corners():
            g = self.grid(self.view, "corners")
            return g if g.find_top_left_cell() else None
        g = self.wait_for("the host's mark in the top left cell", corners)
        if not g.cell_inside_view(24, 80) or g.solid(*g.cell_rect(24, 80)) < 0.95:
            raise StepFailed("row 24, column 80 is not on the screen: the view at %s shows the top left cell at %s "
                             "with cells of %d x %d" % (g.view, g.origin, g.cw, g.ch))
        if g.solid(*g.cell_rect(24, 79)) > 0.05 or g.solid(*g.cell_rect(23, 80)) > 0.05:
            raise StepFailed("the bottom right mark is not where the 24th row and 80th column are")
        self.origin_in_view = (g.origin[0] - g.view[0], g.origin[1] - g.view[1])

    def step_log(self):
        if self.lamp("LOG"):
            raise StepFailed("the log runs before the log command (it should wait for the command)")
        self.choose(MENU_FILE, ITEM_LOG)
        self.wait_for("the LOG lamp", lambda: self.lamp("LOG"))
        present, enabled, checked, _ = self.menu_item_state(MENU_FILE, ITEM_LOG)
        if not checked:
            raise StepFailed("logging, but ログの記録 is not checked")
        self.log_path = os.path.join(self.folder("Log"), "e2e.LOG")

    def focus_view(self):
        if not self.view.getState().contains(pyatspi.STATE_FOCUSED):
            self.click(self.view)
            self.wait_for("the view to take the keyboard", lambda: self.view.getState().contains(pyatspi.STATE_FOCUSED),
                          10)

    def step_type(self):
        self.focus_view()
        self.type_text(TYPED)
        self.key("Return")
        self.wait_for("the host to hear the typed text", lambda: TYPED in self.host_file("heard.txt").splitlines())

        def answer_shown():
            g = self.grid(self.view, "answer")
            g.origin = (g.view[0] + self.origin_in_view[0], g.view[1] + self.origin_in_view[1])
            cells = sum(g.cell_has_ink(ANSWER_ROW, c) for c, ch in enumerate(ANSWER, 1) if ch != " ")
            blank = not any(g.cell_has_ink(12, c) for c in range(1, 81))
            return (cells, blank) if cells == sum(1 for ch in ANSWER if ch != " ") and blank else None
        self.wait_for("the host's answer on row %d of the screen" % ANSWER_ROW, answer_shown)
        self.wait_for("the answer in the log", lambda: ANSWER in self.read_text(self.log_path))

    @staticmethod
    def read_text(path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("cp932", errors="replace")
        except FileNotFoundError:
            return ""

    def step_zmodem(self):
        target = os.path.join(self.folder("Down"), "payload.bin")
        want = hashlib.sha256(self.payload).hexdigest()
        # The transfer's progress window shows while the file comes: under its own title at first, then
        # under the protocol's once the transfer knows it.
        self.allowed_dialogs = (r"^プロトコル転送$", r"^ZMODEM")
        self.type_text("get")
        self.key("Return")

        def landed():
            if not os.path.exists(target):
                return None
            with open(target, "rb") as f:
                return hashlib.sha256(f.read()).hexdigest() == want
        self.wait_for("payload.bin in the download folder with the host's bytes", landed, 60)
        self.wait_for("sz to end", lambda: re.search(r"^sz \d+$", self.host_file("events.txt"), re.M))
        if "sz 0" not in self.host_file("events.txt"):
            raise StepFailed("sz ended with %s: %s" % (self.host_file("events.txt").split()[-1],
                                                       self.host_file("sz.err")))
        self.wait_for("the progress window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()

    # The terminal's upload protocol is ZMODEM (the helper's terminal file): 通信 > アップロード takes a
    # file in its file box and sends it to the host's rz, which keeps it byte for byte.
    ITEM_UPLOAD = "アップロード(&U) - ZMODEM"

    def step_zmodem_upload(self):
        path = os.path.join(self.home, "upload.bin")
        data = os.urandom(200 * 1024 + 77)
        with open(path, "wb") as f:
            f.write(data)
        runs = len(re.findall(r"^rz \d+$", self.host_file("events.txt"), re.M))
        self.focus_view()
        self.type_text("put")
        self.key("Return")
        self.wait_for("the host to hear put", lambda: "put" in self.host_file("heard.txt").splitlines())
        # The file box, then the transfer's progress window.
        self.allowed_dialogs = (r".",)
        self.choose_file(MENU_COMM, self.ITEM_UPLOAD, path)
        ended = lambda: re.findall(r"^rz (\d+)$", self.host_file("events.txt"), re.M)[runs:]
        status = self.wait_for("rz to end", ended, 60)
        if status != ["0"]:
            raise StepFailed("rz ended with %s: %s" % (status, self.host_file("rz.err")))
        got = os.path.join(self.hostdir, "up", "upload.bin")
        if not os.path.exists(got) or self.read_bytes(got) != data:
            raise StepFailed("the host's rz did not keep upload.bin as it was sent (%s)" %
                             os.listdir(os.path.join(self.hostdir, "up")))
        self.wait_for("the progress window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()

    def step_host_ends(self):
        self.focus_view()
        self.type_text("bye")
        self.key("Return")
        self.wait_for("the host to end", lambda: "bye" in self.host_file("events.txt"))
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        # The log starts after the banner: what the host wrote since.
        try:
            self.wait_for("the host's last line in the log", lambda: LAST_LINE in self.read_text(self.log_path), 10)
        except StepFailed:
            raise StepFailed("the log %s lacks %r:\n%s" % (self.log_path, LAST_LINE, self.read_text(self.log_path)[-2000:]))
        if ANSWER not in self.read_text(self.log_path):
            raise StepFailed("the log %s lost the host's answer" % self.log_path)

    def step_save_close(self):
        before = os.stat(self.term_path)
        self.before_close = self.grid(self.view, "before-close")
        self.choose(MENU_FILE, ITEM_SAVE)
        self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before.st_mtime_ns)
        self.choose(MENU_FILE, ITEM_CLOSE)
        self.wait_for("the terminal window to close", lambda: not self.terminal_windows())
        out = subprocess.run([self.args.helper, "show", self.term_path], env=self.env, capture_output=True,
                             timeout=60)
        text = out.stdout.decode("utf-8", errors="replace")
        if out.returncode != 0:
            raise StepFailed("the saved terminal file cannot be read: %s" % out.stderr.decode(errors="replace"))
        ring = [line[6:] for line in text.splitlines() if line.startswith("ring: ")]
        screen = [line[8:] for line in text.splitlines() if line.startswith("screen: ")]
        if ANSWER not in ring:
            raise StepFailed("the saved ring lacks the host's answer:\n%s" % "\n".join(ring[-40:]))
        if LAST_LINE not in screen:
            raise StepFailed("the saved screen lacks %r:\n%s" % (LAST_LINE, "\n".join(screen)))

    def step_reopen(self):
        self.window = self.open_terminal_file()
        self.view = self.wait_for("its view", lambda: self.terminal_view(self.window))
        before = self.before_close
        before.origin = (before.view[0] + self.origin_in_view[0], before.view[1] + self.origin_in_view[1])
        old = before.ink_map(24, 80)

        def same_screen():
            g = self.grid(self.view, "reopened")
            g.origin = (g.view[0] + self.origin_in_view[0], g.view[1] + self.origin_in_view[1])
            new = g.ink_map(24, 80)
            differ = [(r + 1, c + 1) for r in range(24) for c in range(80) if old[r][c] != new[r][c]]
            # The caret may blink in one of them.
            return differ if len(differ) <= 2 else None
        if sum(map(sum, old)) < 40:
            raise StepFailed("the screen before closing was nearly blank")
        self.wait_for("the reopened terminal to show the screen it was saved with", same_screen)

    # The text file's first line, what the input method types on the second, and the file as saved.
    TEXT_FIRST = "一行目\r\n"
    TEXT_TYPED = "日本語のテキストとテキスト"
    TEXT_SAVED = "一行目\r\n日本語の文章とテキスト"

    def commit_string(self, text):
        """Japanese text as a user's input method delivers it: one commit string to the focused window."""
        part = self.commit_file + ".part"
        with open(part, "w", encoding="utf-8") as f:
            f.write(text)
        os.rename(part, self.commit_file)
        self.wait_for("the program to take the commit string", lambda: not os.path.exists(self.commit_file), 10)

    def text_fields(self, dialog):
        return [a.queryText().getText(0, -1) for a in self.shown(dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT)]

    def step_text(self):
        path = os.path.join(self.root, "e2e.txt")
        with open(path, "wb") as f:
            f.write(self.TEXT_FIRST.encode("cp932"))
        self.allowed_dialogs = (r".",)  # the file dialog
        self.choose(MENU_FILE, ITEM_OPEN)
        dialog = self.wait_for("the open dialog", lambda: (self.dialogs() or [None])[0])
        self.wait_for("the file name field", lambda: self.find(
            dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_FOCUSED)))
        self.type_text(path)
        self.key("Return")
        self.wait_for("the open dialog to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        window = self.wait_for("the text window of e2e.txt", lambda: next(
            (w for w in self.terminal_windows() if "e2e.txt" in (w.name or "")), None))
        view = self.wait_for("its view", lambda: self.terminal_view(window))
        present, _, _, _ = self.menu_item_state(MENU_EDIT, ITEM_REPLACE)
        if not present:
            raise StepFailed("the text window's %s has no %s" % (menu_name(MENU_EDIT), menu_name(ITEM_REPLACE)))
        self.click(view)
        self.key("ctrl+End")
        self.commit_string(self.TEXT_TYPED)
        # The search goes down from the top.
        self.key("ctrl+Home")

        self.allowed_dialogs = (r"^検索$", r"^置換$")
        self.choose(MENU_EDIT, ITEM_FIND)
        find = self.sheet_window("検索")
        self.commit_string("テキスト")
        self.wait_for("the search text in the find dialog", lambda: "テキスト" in self.text_fields(find), 10)
        self.key("Return")  # 次を検索, the default button
        self.key("Escape")
        self.wait_for("the find dialog to close", lambda: not self.dialogs())

        self.choose(MENU_EDIT, ITEM_REPLACE)
        replace = self.sheet_window("置換")
        # The found text is the selection, which the replace dialog starts with.
        fields = self.wait_for("the replace dialog's fields", lambda: self.text_fields(replace), 10)
        if fields[0] != "テキスト":
            raise StepFailed("the replace dialog starts with %r, not the found text" % fields)
        self.key("Tab")
        self.commit_string("文章")
        self.wait_for("the replacement in the replace dialog", lambda: "文章" in self.text_fields(replace), 10)
        self.click(self.control(replace, pyatspi.ROLE_PUSH_BUTTON, "置換して次に(&R)"))
        self.click(self.control(replace, pyatspi.ROLE_PUSH_BUTTON, "すべて置換(&A)"))
        self.key("Escape")
        self.wait_for("the replace dialog to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        # Replace All was one step: undone, the single replacement before it stays.
        self.choose(MENU_EDIT, ITEM_UNDO)
        self.choose(MENU_FILE, ITEM_SAVE)
        want = self.TEXT_SAVED.encode("cp932")

        def saved():
            with open(path, "rb") as f:
                return f.read() == want
        try:
            self.wait_for("the text saved as %r" % want, saved, 10)
        except StepFailed:
            with open(path, "rb") as f:
                raise StepFailed("the saved text file holds %r, not %r" % (f.read(), want))
        self.choose(MENU_FILE, ITEM_CLOSE)
        self.wait_for("the text window to close", lambda: not any(
            "e2e.txt" in (w.name or "") for w in self.terminal_windows()))

    def step_exit(self):
        # A connected or changed terminal may ask; this one is neither.
        self.choose(MENU_FILE, ITEM_EXIT)
        self.wait_for("the program's end", lambda: self.kovlin.poll() is not None, 30, check_dialogs=True)
        if self.kovlin.returncode != 0:
            raise StepFailed("the program ended with code %d" % self.kovlin.returncode)
        left = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Kovlin"], env=self.env,
                              capture_output=True, text=True).stdout.split()
        if left:
            raise StepFailed("windows left after the end: %s" % left)


    # ---- the settings sheet: terminals set up from nothing, and changed while on line -------------------
    #
    #   serial peer     before the start: COM1 of the user's settings is one end of a pseudo-terminal
    #   sheet telnet    新規作成, 設定 (TCP/IP, the host's port and address, VT-52), OK, 接続する: the host
    #                   is told the terminal type VT52 and hears the typed text
    #   sheet com       新規作成, 設定 (COM1 at 9600 bit/s through the modem sheet, a number), OK, 接続する:
    #                   the test's modem at the end of the pseudo-terminal connects, the line runs at
    #                   9600 bit/s and the modem hears the typed text
    #   sheet on line   still on line: the sheet sets 115200 bit/s and EUC, and the open line follows (the
    #                   pseudo-terminal's speed; typed Japanese arrives as EUC instead of Shift JIS)

    MENU_OPTIONS = "オプション(&O)"
    ITEM_SETTINGS = "設定(&S)...\tAlt+Enter"
    ITEM_ONLINE = "オンライン(&O)"
    SHEET = "設定"
    MODEM_SHEET = "モデムの直接制御の設定"
    TYPED_TELNET = "set up in the sheet"
    TYPED_COM = "typed on com1"
    JAPANESE = "漢字"

    def step_serial_peer(self):
        self.pty_master, slave = os.openpty()
        self.pty_path = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.pty_master, False)
        out = subprocess.run([self.args.helper, "port", "1", self.pty_path], env=self.env, capture_output=True,
                             text=True, timeout=60)
        if out.returncode != 0:
            raise StepFailed("kv_e2e_helper port: %s" % out.stderr)
        self.pty_heard = b""
        self.pty_lock = threading.Lock()
        self.modem_connected = False
        self.modem_stopping = False
        self.modem = threading.Thread(target=self._modem, daemon=True)
        self.modem.start()

    # A modem's answers: a dial command is one with D (not &D) followed by what a number is made of.
    DIAL = re.compile(rb"(?<![&%\\])D[TP]?[0-9*#,W@!]")

    def _modem(self):
        """An AT modem of the test's own at the far end of COM1: OK to every command, CONNECT to a dial, and
        after that only a line. Everything the program writes is kept."""
        pending = b""
        while not self.modem_stopping:
            if not select.select([self.pty_master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(self.pty_master, 4096)
            except BlockingIOError:
                continue
            except OSError:  # EIO: nobody holds COM1
                time.sleep(0.05)
                continue
            with self.pty_lock:
                self.pty_heard += chunk
            if self.modem_connected:
                continue
            pending += chunk
            while b"\r" in pending:
                command, pending = pending.split(b"\r", 1)
                command = command.strip().upper()
                if not command.startswith(b"AT"):
                    continue
                if self.DIAL.search(command, 2):
                    self.modem_connected = True
                    os.write(self.pty_master, b"\r\nCONNECT 9600\r\n")
                    break
                os.write(self.pty_master, b"\r\nOK\r\n")

    def pty_read(self):
        """What the program wrote to COM1 so far, all of it."""
        with self.pty_lock:
            return self.pty_heard

    def pty_speed(self):
        # The master reports the termios of the end the program holds.
        return termios.tcgetattr(self.pty_master)[5]

    def shown(self, root, predicate, depth=0, limit=14, out=None):
        """The shown accessibles under `root` that `predicate` takes: the hidden pages of a sheet are not
        walked, which keeps a look-up short."""
        out = [] if out is None else out
        if root is None or not self.showing(root):
            return out
        try:
            if predicate(root):
                out.append(root)
        except Exception:
            pass
        if depth < limit:
            for c in self.children(root):
                self.shown(c, predicate, depth + 1, limit, out)
        return out

    def control(self, root, role, name, timeout=10):
        want = menu_name(name)
        return self.wait_for("the control %r" % want, lambda: next(
            iter(self.shown(root, lambda a: a.getRole() == role and a.name == want)), None), timeout)

    def sheet_window(self, title):
        return self.wait_for("the window %r" % title, lambda: next(
            (d for d in self.dialogs() if d.name == title and self.showing(d)), None))

    def show_page(self, sheet, caption):
        tab = self.control(sheet, pyatspi.ROLE_PAGE_TAB, caption)
        self.click(tab)
        # The tab list is named after the page it shows.
        tabs = tab.parent
        self.wait_for("the page %s" % caption, lambda: tabs.name == caption, 10)

    @staticmethod
    def field_text(acc):
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return str(int(acc.queryValue().currentValue))

    def fill(self, root, role, label, text):
        """Types into the field a label names, as a user does: click, select all, type."""
        field = self.control(root, role, label)
        self.click(field)
        self.wait_for("%s to take the keyboard" % menu_name(label),
                      lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10)
        self.key("ctrl+a")
        self.type_text(text)
        self.wait_for("%s to read %r" % (menu_name(label), text), lambda: self.field_text(field) == text, 10)

    def tick(self, root, label):
        box = self.control(root, pyatspi.ROLE_CHECK_BOX, label)
        if not box.getState().contains(pyatspi.STATE_CHECKED):
            self.click(box)
        self.wait_for("%s to be ticked" % menu_name(label), lambda: box.getState().contains(pyatspi.STATE_CHECKED), 10)

    def pick(self, root, item):
        """Chooses `item` in the drop-down list that has it: opens the list and clicks the entry."""
        def combo_with_item():
            for combo in self.shown(root, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX):
                if self.find(combo, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM and a.name == item, limit=3):
                    return combo
            return None
        combo = self.wait_for("a list with %r" % item, combo_with_item, 10)
        if combo.name == item:
            return
        self.click(combo)
        entry = self.find(combo, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM and a.name == item, limit=3)
        self.wait_for("%r in the open list" % item, lambda: self.showing(entry) and self.extents(entry)[2] > 0, 10)
        self.click(entry)
        self.wait_for("the list to show %r" % item, lambda: combo.name == item, 10)

    def press_ok(self, sheet, title):
        self.click(self.control(sheet, pyatspi.ROLE_PUSH_BUTTON, "OK"))
        self.wait_for("%s to close" % title, lambda: not any(d.name == title for d in self.dialogs()))

    def new_terminal(self):
        before = set(w.name for w in self.terminal_windows())
        self.choose_new_kind(0)
        window = self.wait_for("a new terminal window", lambda: next(
            (w for w in self.terminal_windows() if w.name not in before), None))
        view = self.wait_for("its view", lambda: self.terminal_view(window))
        return window, view

    def give_keys(self, chars):
        """Gives each character a key of its own in the X keyboard map, for the rest of the run. Without one,
        xdotool binds a spare key for the moment of a key press and takes it back right after, and the
        program, which reads the keyboard map anew when told it changed, may read it after that and see
        no character."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise StepFailed("cannot open the display %s" % self.display)
        try:
            low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
            count = high.value - low.value + 1
            syms = x11.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per))
            free = [low.value + i for i in range(count)
                    if not any(syms[i * per.value + j] for j in range(per.value))]
            x11.XFree(syms)
            if len(free) < len(chars):
                raise StepFailed("the keyboard map has no %d free keys" % len(chars))
            for code, ch in zip(reversed(free), chars):
                keysym = (ctypes.c_ulong * 1)(0x01000000 | ord(ch))  # a Unicode keysym
                x11.XChangeKeyboardMapping(display, code, 1, keysym, 1)
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)

    def type_into(self, view, text):
        self.view = view
        self.focus_view()
        self.type_text(text)
        self.key("Return")

    def choose_and_answer(self, menu_text, item_text, question, answer):
        """Chooses a menu item that asks a question (a message box whose text holds `question`) and answers
        it with the button whose text starts with `answer`."""
        # As choose() does, but the question that comes is expected.
        popup = self.open_menu(menu_text)
        item = next((i for i in self.menu_items(popup) if i.name.split("\t")[0] == menu_name(item_text)), None)
        if item is None:
            self.close_menu(popup)
            raise StepFailed("%s has no item %s" % (menu_name(menu_text), menu_name(item_text)))
        self.click(item)

        def asked():
            for d in self.dialogs():
                if d.getRole() != pyatspi.ROLE_ALERT:
                    continue
                if not self.find(d, lambda a: a.getRole() == pyatspi.ROLE_LABEL and question in (a.name or ""), limit=3):
                    raise StepFailed("an unexpected question:\n" + "\n".join(self.describe(d)))
                return d
            return None
        alert = self.wait_for("the question %r" % question, asked, check_dialogs=False)
        button = self.wait_for("its button %s" % answer, lambda: self.find(
            alert, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").startswith(answer)), 10,
            check_dialogs=False)
        self.click(button)
        self.wait_for("the question to close", lambda: not self.dialogs(), 10, check_dialogs=False)

    def close_unsaved(self, window):
        """Closes the active terminal window; its changes are not kept."""
        name = window.name
        self.choose_and_answer(MENU_FILE, ITEM_CLOSE, "への変更を保存しますか?", "いいえ")
        self.wait_for("the terminal window to close", lambda: all(w.name != name for w in self.terminal_windows()))

    def step_sheet_telnet(self):
        window, view = self.new_terminal()
        self.allowed_dialogs = (r"^%s$" % self.SHEET,)
        self.choose(self.MENU_OPTIONS, self.ITEM_SETTINGS)
        sheet = self.sheet_window(self.SHEET)
        self.show_page(sheet, "ライン")
        self.click(self.control(sheet, pyatspi.ROLE_RADIO_BUTTON, "TCP/IP(&I)"))
        self.fill(sheet, pyatspi.ROLE_TEXT, "サービス名/ポート番号(&R):", str(self.host.port))
        self.show_page(sheet, "ターミナル")
        self.pick(sheet, "VT-52互換")
        self.show_page(sheet, "アドレス")
        self.fill(sheet, pyatspi.ROLE_TEXT, "ホスト名(&H):", "127.0.0.1")
        self.press_ok(sheet, self.SHEET)

        started = self.host_file("events.txt").count("started")
        self.allowed_dialogs = (r"接続",)
        self.choose(MENU_COMM, ITEM_CONNECT)
        self.wait_for("the host's login script", lambda: self.host_file("events.txt").count("started") > started)
        self.wait_for("the connecting window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        terms = re.findall(r"^term (.*)$", self.host_file("events.txt"), re.M)
        if not terms or terms[-1].lower() != "vt52":
            raise StepFailed("the host was told the terminal type %r, not VT52" % (terms[-1] if terms else None))
        self.type_into(view, self.TYPED_TELNET)
        self.wait_for("the host to hear the typed text",
                      lambda: self.TYPED_TELNET in self.host_file("heard.txt").splitlines())
        self.type_into(view, "bye")
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        self.close_unsaved(window)

    def step_sheet_com(self):
        window, view = self.new_terminal()
        self.com_window, self.com_view = window, view
        self.allowed_dialogs = (r"^%s$" % self.SHEET, r"^%s$" % self.MODEM_SHEET)
        self.choose(self.MENU_OPTIONS, self.ITEM_SETTINGS)
        sheet = self.sheet_window(self.SHEET)
        # The sheet opens on the page it was closed on.
        self.show_page(sheet, "ライン")
        self.click(self.control(sheet, pyatspi.ROLE_RADIO_BUTTON, "モデムを直接制御(&M)"))
        self.click(self.control(sheet, pyatspi.ROLE_PUSH_BUTTON, "設定(&G)..."))
        modem = self.sheet_window(self.MODEM_SHEET)
        self.pick(modem, "COM1")
        # A pseudo-terminal has no carrier-detect line.
        self.tick(modem, "CD信号を無視する(&G)")
        self.show_page(modem, "シリアル")
        self.pick(modem, "9600bps")
        self.press_ok(modem, self.MODEM_SHEET)
        self.show_page(sheet, "アドレス")
        self.fill(sheet, pyatspi.ROLE_TEXT, "電話番号(&N):", "0312345678")
        self.press_ok(sheet, self.SHEET)

        # The modem is initialised first, then the connecting window shows while it dials.
        self.allowed_dialogs = (r"^モデムの初期化$", r"接続")
        self.choose(MENU_COMM, ITEM_CONNECT)
        self.wait_for("the modem to be told to dial", lambda: self.modem_connected)
        self.wait_for("the terminal to take the modem's CONNECT", lambda: not self.dialogs() and self.first_item_name(
            MENU_COMM) == menu_name(ITEM_DISCONNECT))
        self.allowed_dialogs = ()
        self.wait_for("the pseudo-terminal at 9600 bit/s", lambda: self.pty_speed() == termios.B9600, 10)
        self.type_into(view, self.TYPED_COM)
        self.wait_for("the typed text at the far end of COM1", lambda: self.TYPED_COM.encode() + b"\r" in self.pty_read())

    def step_sheet_on_line(self):
        view = self.com_view
        self.give_keys(self.JAPANESE)
        # Typed Japanese goes out in the terminal's code: Shift JIS first.
        mark = len(self.pty_read())
        self.type_into(view, self.JAPANESE)
        sjis = self.JAPANESE.encode("cp932")
        self.wait_for("the typed Japanese as Shift JIS at the far end",
                      lambda: sjis + b"\r" in self.pty_read()[mark:])

        self.allowed_dialogs = (r"^%s$" % self.SHEET, r"^%s$" % self.MODEM_SHEET)
        self.choose(self.MENU_OPTIONS, self.ITEM_SETTINGS)
        sheet = self.sheet_window(self.SHEET)
        self.show_page(sheet, "ライン")
        self.click(self.control(sheet, pyatspi.ROLE_PUSH_BUTTON, "設定(&G)..."))
        modem = self.sheet_window(self.MODEM_SHEET)
        self.show_page(modem, "シリアル")
        self.pick(modem, "115200bps")
        self.press_ok(modem, self.MODEM_SHEET)
        self.show_page(sheet, "ターミナル")
        self.pick(sheet, "EUC")
        self.press_ok(sheet, self.SHEET)
        self.allowed_dialogs = ()

        self.wait_for("the open line at 115200 bit/s", lambda: self.pty_speed() == termios.B115200, 10)
        mark = len(self.pty_read())
        self.type_into(view, self.JAPANESE)
        euc = self.JAPANESE.encode("euc_jp")
        self.wait_for("the typed Japanese as EUC at the far end", lambda: euc + b"\r" in self.pty_read()[mark:])
        self.choose_and_answer(MENU_COMM, self.ITEM_ONLINE, "切断してもよろしいですか?", "はい")
        self.wait_for("COM1 off line", lambda: not self.menu_item_state(MENU_COMM, self.ITEM_ONLINE)[2])
        self.close_unsaved(self.com_window)

    TYPED_TEL = "typed on the telephony line"
    MODEM_TEL = "FROM THE TELEPHONY MODEM"

    def step_sheet_tel(self):
        # The modem of the modem sheet (COM1, put there by "sheet com" and free again since "sheet on
        # line") is the telephony layer's one device; the test's modem answers a dial again.
        self.modem_connected = False
        window, view = self.new_terminal()
        self.allowed_dialogs = (r"^%s$" % self.SHEET,)
        self.choose(self.MENU_OPTIONS, self.ITEM_SETTINGS)
        sheet = self.sheet_window(self.SHEET)
        self.show_page(sheet, "ライン")
        self.click(self.control(sheet, pyatspi.ROLE_RADIO_BUTTON, "TAPIを使用(&T)"))
        self.pick(sheet, "ModemA")
        self.show_page(sheet, "アドレス")
        self.fill(sheet, pyatspi.ROLE_TEXT, "電話番号(&N):", "0312345678")
        self.press_ok(sheet, self.SHEET)

        self.allowed_dialogs = (r"接続",)
        mark = len(self.pty_read())
        self.choose(MENU_COMM, ITEM_CONNECT)
        self.wait_for("the telephony layer's dial on COM1", lambda: self.modem_connected)
        if b"ATDT0312345678\r" not in self.pty_read()[mark:]:
            raise StepFailed("the modem was not told to dial the number: %r" % self.pty_read()[mark:])
        self.wait_for("the terminal to take the call's line", lambda: not self.dialogs() and self.first_item_name(
            MENU_COMM) == menu_name(ITEM_DISCONNECT))
        self.allowed_dialogs = ()
        self.type_into(view, self.TYPED_TEL)
        self.wait_for("the typed text at the modem", lambda: self.TYPED_TEL.encode() + b"\r" in self.pty_read())

        # The modem's text reaches the terminal: the first row of its screen shows it (nothing came
        # before it, and nothing is echoed).
        os.write(self.pty_master, ("\r%s\r\n" % self.MODEM_TEL).encode())

        def modem_text_shown():
            g = self.grid(view, "telephony")
            g.origin = (g.view[0] + self.origin_in_view[0], g.view[1] + self.origin_in_view[1])
            want = sum(1 for ch in self.MODEM_TEL if ch != " ")
            cells = sum(g.cell_has_ink(1, c) for c, ch in enumerate(self.MODEM_TEL, 1) if ch != " ")
            return cells if cells == want else None
        self.wait_for("the modem's text on the terminal's first row", modem_text_shown)

        # 切断する drops the call: the modem sees DTR fall, the terminal is off line again.
        self.allowed_dialogs = (r"^Kovlin$",)
        self.choose(MENU_COMM, ITEM_DISCONNECT)
        question = self.wait_for("the question before the hang-up", lambda: next(
            (d for d in self.dialogs() if d.name == "Kovlin" and self.find(
                d, lambda a: "回線を切断します" in (a.name or ""), limit=4)), None))
        yes = self.wait_for("its Yes button", lambda: self.find(question, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                                                 and (a.name or "").startswith(("はい", "Yes"))), 10)
        self.click(yes)
        self.wait_for("the question to close", lambda: not self.dialogs(), 10)
        self.allowed_dialogs = ()
        self.wait_for("the terminal to see the end of the call",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        self.wait_for("the status bar to say so", lambda: self.status_message() == "切断されました")
        self.close_unsaved(window)

    # ---- the tool bars ---------------------------------------------------------------------------------
    # Their captions (resources/strings/tool_bars.txt) are their accessible names, and a button's name is
    # its own tip (app/ui/main_tool_bar.cpp).

    TOOL_BARS = ["スタンダード", "ターミナル1", "テキスト", "マクロ", "ログ", "ターミナル2", "ターミナル3"]
    TOOL_CONNECT = "接続する"
    TOOLBAR_TYPED = "tool bar line"

    def tool_bars(self):
        """{caption: shown} of the main window's tool bars."""
        frame = self.main_frame()
        bars = self.find_all(frame, lambda a: a.getRole() == pyatspi.ROLE_TOOL_BAR, limit=3)
        return {b.name: self.showing(b) for b in bars}

    def expect_tool_bars(self, kind, shown):
        want = {name: name in shown for name in self.TOOL_BARS}

        def as_wanted():
            bars = self.tool_bars()
            got = {name: bars.get(name, False) for name in self.TOOL_BARS}
            missing = [name for name in shown if name not in bars]
            return got if got == want and not missing else None
        try:
            self.wait_for("the tool bars of %s" % kind, as_wanted, 10)
        except StepFailed:
            raise StepFailed("%s shows the tool bars %s, not %s" % (kind, self.tool_bars(), sorted(shown)))
        self.screenshot("tool-bars-" + kind.replace(" ", "-"))

    def tool_button(self, bar_name, button_name):
        frame = self.main_frame()
        bar = self.find(frame, lambda a: a.getRole() == pyatspi.ROLE_TOOL_BAR and a.name == bar_name, limit=3)
        if bar is None:
            raise StepFailed("no tool bar %s" % bar_name)
        button = self.find(bar, lambda a: a.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON)
                           and a.name == button_name, limit=2)
        if button is None:
            raise StepFailed("the tool bar %s has no button %s" % (bar_name, button_name))
        return button

    def step_tool_bars_start(self):
        # A first start without a document window: the standard bar alone.
        self.expect_tool_bars("no window", ["スタンダード"])

    def step_tool_bars_terminal(self):
        # A terminal window adds its bar and the second terminal bar; the third is hidden at first.
        self.expect_tool_bars("a terminal window", ["スタンダード", "ターミナル1", "ターミナル2"])

    def step_tool_bar_connect(self):
        started = self.host_file("events.txt").count("started")
        button = self.tool_button("ターミナル1", self.TOOL_CONNECT)
        self.wait_for("the connect button to be enabled", lambda: button.getState().contains(pyatspi.STATE_ENABLED), 10)
        self.allowed_dialogs = (r"接続",)
        self.click(button)
        self.wait_for("the host's login script once more",
                      lambda: self.host_file("events.txt").count("started") > started)
        self.wait_for("the connecting window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        self.wait_for("the terminal to be connected",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_DISCONNECT))
        self.focus_view()
        self.type_text(self.TOOLBAR_TYPED)
        self.key("Return")
        self.wait_for("the host to hear the line typed after the button's connection",
                      lambda: self.TOOLBAR_TYPED in self.host_file("heard.txt").splitlines())
        self.screenshot("tool-bar-connected")
        # The host ends the session, as it did before: the terminal is off line again for the end.
        ended = self.host_file("events.txt").count("bye")
        self.type_text("bye")
        self.key("Return")
        self.wait_for("the host to end", lambda: self.host_file("events.txt").count("bye") > ended)
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        # What the host wrote changed the terminal: kept, so that the end asks nothing.
        before = os.stat(self.term_path)
        self.choose(MENU_FILE, ITEM_SAVE)
        self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before.st_mtime_ns)

    # ---- the function-key bar and the chat bar

    FUNCTION_BAR = "ﾌｧﾝｸｼｮﾝ ｷｰ"
    CHAT_BAR = "ﾁｬｯﾄ"
    MENU_WINDOW = "ウィンドウ(&W)"
    ITEM_CHAT = "チャット(&T)"
    # F1 to F12 of the program's terminal set as a first start has it (no document window).
    FKEYS_FIRST_START = ["ヘルプ", "ファイル開く", "次を検索", "今日のログ", "接続", "枠の切替", "テキスト開く",
                         "F8", "F9", "F10", "F11", "F12"]
    FKEY_STRING_SENT = "fkey hello"
    CHAT_SENT = "chat line"

    def bar(self, name):
        return self.find(self.main_frame(), lambda a: a.getRole() == pyatspi.ROLE_TOOL_BAR and a.name == name,
                         limit=4)

    def function_keys(self):
        """[(caption, enabled)] of the bar's key buttons from left to right, the two Shift buttons left out."""
        bar = self.bar(self.FUNCTION_BAR)
        if bar is None or not self.showing(bar):
            return None
        buttons = self.find_all(bar, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON, limit=4)
        buttons = sorted(buttons, key=lambda b: self.extents(b)[0])
        return [(b.name, b.getState().contains(pyatspi.STATE_ENABLED)) for b in buttons if b.name != "Shift"]

    def expect_function_keys(self, what, captions, enabled):
        want = list(zip(captions, enabled))
        try:
            self.wait_for("the function-key bar %s" % what, lambda: self.function_keys() == want, 10)
        except StepFailed:
            raise StepFailed("the function-key bar %s shows %s, not %s" % (what, self.function_keys(), want))

    def chat_has_keyboard(self, chat):
        # The combo box is its edit line's focus proxy: either may say it has the keyboard.
        return self.find(chat, lambda a: a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX) and
                         a.getState().contains(pyatspi.STATE_FOCUSED), limit=4)

    def step_fkey_bar(self):
        self.expect_function_keys("of a first start", self.FKEYS_FIRST_START, [True] * 7 + [False] * 5)
        chat = self.bar(self.CHAT_BAR)
        if chat is not None and self.showing(chat):
            raise StepFailed("a first start shows the chat bar")
        self.screenshot("fkeys-no-window")

    def step_fkeys_chat(self):
        # The reopened terminal is off line: its F5 connects as the program's default keys say.
        captions = self.FKEYS_FIRST_START[:7] + ["E2E"] + self.FKEYS_FIRST_START[8:]
        self.expect_function_keys("of the terminal", captions, [True] * 8 + [False] * 4)
        starts = self.host_file("events.txt").count("started")
        self.focus_view()
        self.allowed_dialogs = (r"接続",)
        self.key("F5")
        self.wait_for("F5 to connect the terminal", lambda: self.host_file("events.txt").count("started") > starts)
        self.wait_for("the connecting window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        self.wait_for("the terminal to be on line", lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_DISCONNECT))
        self.focus_view()
        self.key("F8")
        self.wait_for("the host to hear F8's string",
                      lambda: self.host_file("heard.txt").splitlines().count(self.FKEY_STRING_SENT) == 1)
        self.screenshot("fkeys-terminal")

        self.choose(self.MENU_WINDOW, self.ITEM_CHAT)
        chat = self.wait_for("the chat bar", lambda: (lambda b: b if b is not None and self.showing(b) else None)(
            self.bar(self.CHAT_BAR)))
        self.wait_for("the chat bar to take the keyboard", lambda: self.chat_has_keyboard(chat), 10)
        self.type_text(self.CHAT_SENT)
        self.key("Return")
        self.wait_for("the host to hear the chat line", lambda: self.CHAT_SENT in self.host_file("heard.txt").splitlines())
        self.screenshot("chat-bar")

        # The host goes as it came: "bye" from the chat bar, then the terminal saved as it is now, so
        # that the end asks nothing.
        self.wait_for("the chat bar to keep the keyboard", lambda: self.chat_has_keyboard(chat), 10)
        self.type_text("bye")
        self.key("Return")
        self.wait_for("the host to end", lambda: self.host_file("events.txt").count("bye") >= 2)
        # Text and CR make one line at the host, and "bye" the next: no empty line from a LF of ours.
        heard = self.host_file("heard.txt").splitlines()
        at = len(heard) - 1 - heard[::-1].index(self.CHAT_SENT)
        if heard[at + 1:at + 2] != ["bye"]:
            raise StepFailed("after the chat line the host heard %r" % heard[at + 1:])
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        present, enabled, checked, _ = self.menu_item_state(self.MENU_WINDOW, self.ITEM_CHAT)
        if not (present and enabled and checked):
            raise StepFailed("the chat bar shows, but %s reads present %s, enabled %s, checked %s" %
                             (menu_name(self.ITEM_CHAT), present, enabled, checked))
        self.key("alt+1")
        self.wait_for("Alt+1 to hide the chat bar", lambda: not self.showing(chat), 10)
        present, enabled, _, _ = self.menu_item_state(MENU_FILE, ITEM_SAVE)
        if present and enabled:
            before = os.stat(self.term_path).st_mtime_ns
            self.choose(MENU_FILE, ITEM_SAVE)
            self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before)

    # ---- the macro menu

    MENU_MACRO = "マクロ(&M)"
    ITEM_MACRO_SELECT = "選択(&L)..."

    def run_macro_file(self, path):
        """Chooses the macro file in the box of the macro menu's Select, which runs it."""
        self.allowed_dialogs = (r".",)  # the file dialog
        self.choose(self.MENU_MACRO, self.ITEM_MACRO_SELECT)
        dialog = self.wait_for("the macro file box", lambda: (self.dialogs() or [None])[0])
        self.wait_for("its file name field", lambda: self.find(
            dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_FOCUSED)))
        self.type_text(path)
        self.key("Return")

    def step_macro(self):
        good = os.path.join(self.home, "e2e-good.mac")
        bad = os.path.join(self.home, "e2e-bad.mac")
        with open(good, "w") as f:
            f.write("A = 1\r\nEND\r\n")
        with open(bad, "w") as f:
            f.write("A = 1\r\nA = = 2\r\n")
        self.run_macro_file(good)
        self.wait_for("the box to close", lambda: not self.dialogs())
        self.wait_for("the macro's end on the status bar", lambda: self.status_message() == "マクロが終了しました")
        self.allowed_dialogs = ()
        # A macro with an error on its line 2: the end of the run says where, in a box.
        self.run_macro_file(bad)
        want = "%s(2): 構文エラーです" % bad
        # The one message box this run is meant to meet.
        self.wait_for("the box of the macro's error", lambda: next(
            (d for d in self.dialogs() if d.getRole() == pyatspi.ROLE_ALERT and
             self.find(d, lambda a: want in (a.name or ""))), None), check_dialogs=False)
        self.screenshot("macro-error")
        self.key("Return")
        self.wait_for("the error box to close", lambda: not self.dialogs(), check_dialogs=False)
        self.allowed_dialogs = ()
        self.wait_for("the error on the status bar", lambda: self.status_message() == want)

    MACRO_SENT = "from the macro"

    def step_macro_terminal(self):
        """A macro on the e2e terminal: it dials the loopback host, waits for its banner, talks to it, and
        its hang-up watch follows the host's end."""
        # The reopened terminal, off line again: the one the macro acts on is the active one.
        self.window = self.wait_for("the terminal window of e2e.kvl", lambda: next(
            (w for w in self.terminal_windows() if "e2e" in (w.name or "")), None))
        self.view = self.wait_for("its view", lambda: self.terminal_view(self.window))
        self.focus_view()
        path = os.path.join(self.home, "e2e-terminal.mac")
        text = ("TIMEOUT = 20000\r\nON TIMEOUT GOTO late\r\nDIAL\r\n"
                "WAIT \"%s\"\r\nSEND \"%s\"\r\nWAIT \"HOST HEARD: %s\"\r\n"
                "ON HANGUP GOTO gone\r\nTIMEOUT = 0\r\nSEND \"bye\"\r\nWAIT \"never\"\r\n"
                "late:\r\nSTOP\r\ngone:\r\nPRINT \"macro done\"\r\n") % (HOST_READY, self.MACRO_SENT,
                                                                   self.MACRO_SENT.upper())
        with open(path, "wb") as f:
            f.write(text.encode("cp932"))
        self.run_macro_file(path)
        # The file box, then the connecting window the macro's DIAL opens.
        self.wait_for("the host to hear the macro", lambda: self.MACRO_SENT in self.host_file("heard.txt").splitlines(),
                      60)
        self.wait_for("the macro's end after the host's", lambda: self.status_message() == "マクロが終了しました", 60)
        self.allowed_dialogs = ()

    MACRO_TEXT_LINES = ("macro text one", "macro text two", "macro text three")
    MACRO_AFTER_TEXT = "after the text"

    def step_macro_send_text(self):
        """A macro's SENDTEXT on the e2e terminal: the host hears the file's lines from the second on, each
        after its answer to the one before, and only then what the macro sends after the statement."""
        self.window = self.wait_for("the terminal window of e2e.kvl", lambda: next(
            (w for w in self.terminal_windows() if "e2e" in (w.name or "")), None))
        self.view = self.wait_for("its view", lambda: self.terminal_view(self.window))
        self.focus_view()
        text_path = os.path.join(self.home, "e2e-macro-send.txt")
        with open(text_path, "wb") as f:
            f.write("\r\n".join(self.MACRO_TEXT_LINES).encode("cp932") + b"\r\n")
        path = os.path.join(self.home, "e2e-sendtext.mac")
        text = ('TIMEOUT = 20000\r\nON TIMEOUT GOTO late\r\nDIAL\r\nWAIT "%s"\r\n'
                'IF SENDTEXT("%s", 0, 2) = 0 THEN STOP\r\nSEND "%s"\r\nWAIT "HOST HEARD: %s"\r\nHANGUP\r\nEND\r\n'
                'late:\r\nSTOP\r\n') % (HOST_READY, text_path, self.MACRO_AFTER_TEXT, self.MACRO_AFTER_TEXT.upper())
        with open(path, "wb") as f:
            f.write(text.encode("cp932"))
        self.run_macro_file(path)
        self.wait_for("the macro's end on the status bar", lambda: self.status_message() == "マクロが終了しました", 60)
        self.allowed_dialogs = ()
        heard = self.host_file("heard.txt").splitlines()
        want = list(self.MACRO_TEXT_LINES[1:]) + [self.MACRO_AFTER_TEXT]
        at = heard.index(want[0]) if want[0] in heard else -1
        if at < 0 or heard[at:at + len(want)] != want:
            raise StepFailed("the host heard %r, not %r one after the other" % (heard, want))
        if self.MACRO_TEXT_LINES[0] in heard:
            raise StepFailed("the host heard the line the macro skipped")
        if not os.path.exists(text_path):
            raise StepFailed("the sent file was deleted although the macro asked to keep it")
        # The macro's connection marked the terminal changed: saved, so that the end asks nothing.
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        before = os.stat(self.term_path).st_mtime_ns
        self.choose(MENU_FILE, ITEM_SAVE)
        self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before)

    # ---- sending a text file and the log window

    ITEM_SEND_TEXT = "テキストを送信(&T)..."
    ITEM_OPEN_LOG = "ログを開く(&L)..."
    SENT_LINES = ("send one", "send\ttwo")

    def answer_question(self, question, answer):
        """Answers the message box whose text holds `question` with the button that starts with `answer`."""
        def asked():
            for d in self.dialogs():
                if d.getRole() == pyatspi.ROLE_ALERT and self.find(
                        d, lambda a: a.getRole() == pyatspi.ROLE_LABEL and question in (a.name or ""), limit=3):
                    return d
            return None
        alert = self.wait_for("the question %r" % question, asked, check_dialogs=False)
        button = self.wait_for("its button %s" % answer, lambda: self.find(
            alert, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").startswith(answer)), 10,
            check_dialogs=False)
        self.click(button)
        self.wait_for("the question to close", lambda: not self.dialogs(), 10, check_dialogs=False)

    def choose_file(self, menu_text, item_text, path):
        """A menu item whose file box takes `path`."""
        self.choose(menu_text, item_text)
        dialog = self.wait_for("the file box", lambda: (self.dialogs() or [None])[0])
        self.wait_for("its file name field", lambda: self.find(
            dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_FOCUSED)))
        self.type_text(path)
        self.key("Return")

    def step_send_text(self):
        # A file with CR LF line ends and a tab: the host hears each line once, the tab as spaces, no
        # empty line between (one CR per line); each next line waits for the host's answer (its LF).
        path = os.path.join(self.home, "e2e-send.txt")
        with open(path, "wb") as f:
            f.write("\r\n".join(self.SENT_LINES).encode("cp932") + b"\r\n")
        self.allowed_dialogs = (r".",)  # the file box, the sender's window
        self.choose_file(MENU_COMM, self.ITEM_SEND_TEXT, path)
        self.answer_question("送信したファイルを削除しますか?", "いいえ")
        self.wait_for("the sender's window to go", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        heard = self.host_file("heard.txt").splitlines()
        want = [self.SENT_LINES[0], self.SENT_LINES[1].replace("\t", "    ")]
        at = heard.index(want[0]) if want[0] in heard else -1
        if at < 0 or heard[at:at + 2] != want:
            raise StepFailed("the host heard %r, not the file's lines %r one after the other" % (heard, want))
        if not os.path.exists(path):
            raise StepFailed("the sent file was deleted although the answer was No")
        self.wait_for("the host's answer to the last line", lambda: "HOST HEARD: SEND    TWO" in
                      self.read_text(self.log_path))

    def step_log_window(self):
        # The terminal's log (written during the run) in a log window, opened from the File menu.
        self.allowed_dialogs = (r".",)  # the file box
        self.choose_file(MENU_FILE, self.ITEM_OPEN_LOG, self.log_path)
        self.wait_for("the file box to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        window = self.wait_for("the log window of e2e.LOG", lambda: next(
            (w for w in self.terminal_windows() if "e2e.LOG" in (w.name or "")), None))
        view = self.wait_for("its view", lambda: self.terminal_view(window))
        rows = self.read_text(self.log_path).split("\r\n")

        def rows_painted():
            g = self.grid(view, "log-window")
            # One cell of margin before column 1.
            g.origin = (g.view[0] + self.cell_w, g.view[1])
            inked = [any(g.cell_has_ink(r, c) for c in range(1, 41)) for r in range(1, 6)]
            want = [bool(row.strip()) for row in rows[:5]]
            return inked if inked == want else None
        self.wait_for("the log's first rows painted as the file has them", rows_painted)

    # ---- a log window's own menus and find; a file uuencoded into a text window ---------------------
    #
    #   log find / uuencode   the log window (still open) shows its own edit menu: 検索... finds a word of
    #                   the log and コピー copies the hit; a new text window takes it (貼り付け) and then a
    #                   binary file uuencoded at the caret (uuencodeで挿入...); saved, the text begins with
    #                   the word and uudecode turns the rest back into the binary file byte for byte

    ITEM_COPY = "コピー(&C)"
    ITEM_PASTE = "貼り付け(&P)\tCtrl+V"
    ITEM_NEW_TEXT = "テキストの新規作成(&E)"
    ITEM_UUENCODE_INSERT = "uuencodeで挿入(&D)..."
    LOG_WORD = "HEARD"

    def step_log_find_uuencode(self):
        window = self.wait_for("the log window of e2e.LOG", lambda: next(
            (w for w in self.terminal_windows() if "e2e.LOG" in (w.name or "")), None))
        view = self.wait_for("its view", lambda: self.terminal_view(window))
        self.click(view)
        present, enabled, _, _ = self.menu_item_state(MENU_EDIT, self.ITEM_COPY)
        if not present or enabled:
            raise StepFailed("the log window's %s shows %s %s" % (
                menu_name(MENU_EDIT), menu_name(self.ITEM_COPY),
                "enabled with nothing selected" if present else "not at all"))
        self.allowed_dialogs = (r"^検索$",)
        self.choose(MENU_EDIT, ITEM_FIND)
        find = self.sheet_window("検索")
        # The field starts with the last search (the text window's): the word takes its place.
        self.key("ctrl+a")
        self.commit_string(self.LOG_WORD)
        self.wait_for("the word in the find dialog", lambda: self.LOG_WORD in self.text_fields(find), 10)
        self.key("Return")  # 次を検索, the default button
        self.key("Escape")
        self.wait_for("the find dialog to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        # Copy is offered only with the hit selected.
        self.choose(MENU_EDIT, self.ITEM_COPY)

        before = {w.name for w in self.terminal_windows()}
        self.choose(MENU_FILE, self.ITEM_NEW_TEXT)
        text_window = self.wait_for("a new text window", lambda: next(
            (w for w in self.terminal_windows() if w.name not in before), None))
        self.click(self.wait_for("its view", lambda: self.terminal_view(text_window)))
        self.choose(MENU_EDIT, self.ITEM_PASTE)
        self.key("Return")
        payload = os.urandom(2000)
        # An archive's name, as the box's first filter offers.
        binary = os.path.join(self.root, "e2e-uu.LZH")
        with open(binary, "wb") as f:
            f.write(payload)
        self.allowed_dialogs = (r".",)  # the file boxes
        self.choose_file(MENU_EDIT, self.ITEM_UUENCODE_INSERT, binary)
        self.wait_for("the Uuencode box to close", lambda: not self.dialogs())
        saved = os.path.join(self.root, "e2e-uu.txt")
        self.choose_file(MENU_FILE, ITEM_SAVE, saved)
        self.wait_for("the save box to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        self.wait_for("the text saved", lambda: os.path.exists(saved) and os.path.getsize(saved) > 2000, 10)
        with open(saved, "rb") as f:
            first, _, rest = f.read().partition(b"\r\n")
        if first.upper() != self.LOG_WORD.encode():
            raise StepFailed("the log's find and copy gave %r, not the word %r" % (first, self.LOG_WORD))
        if not rest.startswith(b"begin 600 e2e-uu.LZH\r\n"):
            raise StepFailed("the inserted text begins %r, not with its begin line" % rest[:40])
        decoded = os.path.join(self.root, "e2e-uu.out")
        done = subprocess.run(["uudecode", "-o", decoded], input=rest.replace(b"\r\n", b"\n"),
                              capture_output=True, timeout=20)
        if done.returncode != 0:
            raise StepFailed("uudecode refused the inserted text: %s" % done.stderr.decode(errors="replace"))
        with open(decoded, "rb") as f:
            if f.read() != payload:
                raise StepFailed("uudecode of the inserted text is not the file")
        self.choose(MENU_FILE, ITEM_CLOSE)
        self.wait_for("the text window to close", lambda: not any(
            "e2e-uu.txt" in (w.name or "") for w in self.terminal_windows()))
    # ---- the monthly log archives: a past month of a daily-log terminal packed and unpacked ------------
    #
    #   log archives    a terminal that logs one file a day, five logs of November 2025 in the log folder:
    #                   ログの圧縮 from the File menu for that month with its delete box ticked makes
    #                   ARC2511.LZH, whose headers hold each log as a -lh5- member and which lhasa's lha
    #                   tests good, and the logs are gone; ログの解凍 for
    #                   the same month with its delete box ticked brings them back byte for byte and the
    #                   archive is gone; a log of another month stays as it was throughout

    ITEM_LOG_COMPRESS = "ログの圧縮(&M)..."
    ITEM_LOG_UNCOMPRESS = "ログの解凍(&D)..."

    def archive_dialog(self, item, title, box, button, finished):
        """The dialog of the menu item for November 2025, its delete box ticked, its operation run to
        its end, and closed."""
        self.allowed_dialogs = (r"^%s$" % title,)
        self.choose(MENU_FILE, item)
        dialog = self.sheet_window(title)
        self.fill(dialog, pyatspi.ROLE_TEXT, "年(&Y):", "25")
        self.fill(dialog, pyatspi.ROLE_TEXT, "月(&M):", "11")
        self.tick(dialog, box)
        self.click(self.control(dialog, pyatspi.ROLE_PUSH_BUTTON, button))
        self.control(dialog, pyatspi.ROLE_LABEL, finished, 60)
        self.screenshot("log-archive-" + ("compressed" if "圧縮" in title else "uncompressed"))
        self.click(self.control(dialog, pyatspi.ROLE_PUSH_BUTTON, "閉じる(&C)"))
        self.wait_for("%s to close" % title, lambda: not self.dialogs())
        self.allowed_dialogs = ()

    @staticmethod
    def lzh_methods(data):
        """The method of each member, by its name, as the level 0, 1 and 2 headers of the archive
        `data` give them; None where the headers do not lead from one member to the next."""
        u16 = lambda at: int.from_bytes(data[at:at + 2], "little")
        methods, at = {}, 0
        try:
            while data[at] != 0:
                method = data[at + 2:at + 7].decode("latin-1")
                packed = int.from_bytes(data[at + 7:at + 11], "little")
                if data[at + 20] == 2:
                    # The header's size counts its extensions; the name is the extension of type 1.
                    name, ext, size = b"", at + 26, u16(at + 24)
                    while size:
                        if data[ext] == 1:
                            name = data[ext + 1:ext + size - 2]
                        ext, size = ext + size, u16(ext + size - 2)
                    end = at + u16(at) + packed
                else:
                    # The packed size counts a level 1 header's extensions.
                    name = data[at + 22:at + 22 + data[at + 21]]
                    end = at + 2 + data[at] + packed
                if end <= at:
                    return None
                methods[name.decode("cp932", "replace")] = method
                at = end
        except IndexError:
            return None
        return methods

    def step_log_archives(self):
        path = os.path.join(self.root, "daily.kvl")
        out = subprocess.run([self.args.helper, "terminal", path, "127.0.0.1", str(self.host.port), "ARC", "daily"],
                             env=self.env, capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise StepFailed("kv_e2e_helper terminal: %s" % out.stderr)
        logs_dir = self.folder("Log")
        os.makedirs(logs_dir, exist_ok=True)
        logs = {}
        for day in (1, 2, 3, 15, 30):
            name = "ARC2511%02d.LOG" % day
            # Log-like lines, as a day's log holds: they shrink, so the packer writes them compressed.
            logs[name] = ("day %d\r\n" % day).encode() + b"".join(
                b"%02d:%02d:%02d user%d: ls -l /var/log; exit %d\r\n" % (k // 60 % 24, k % 60, day, k % 7, k % 3)
                for k in range(80 + day))
            with open(os.path.join(logs_dir, name), "wb") as f:
                f.write(logs[name])
        other = os.path.join(logs_dir, "ARC251201.LOG")
        with open(other, "wb") as f:
            f.write(b"another month\r\n")
        archive = os.path.join(logs_dir, "ARC2511.LZH")

        self.allowed_dialogs = (r".",)  # the file box
        self.choose_file(MENU_FILE, ITEM_OPEN, path)
        self.wait_for("the file box to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        window = self.wait_for("the terminal window of daily.kvl", lambda: next(
            (w for w in self.terminal_windows() if "daily" in (w.name or "")), None))

        self.archive_dialog(self.ITEM_LOG_COMPRESS, "ログの圧縮", "圧縮後にログ ファイルを削除する(&D)", "圧縮(&A)",
                            "圧縮が終わりました")
        if not os.path.exists(archive):
            raise StepFailed("compressed, but there is no %s" % archive)
        methods = self.lzh_methods(self.read_bytes(archive))
        if methods != {name: "-lh5-" for name in logs}:
            raise StepFailed("the archive's members and their methods are %s, not each log as -lh5-" % methods)
        left = [n for n in logs if os.path.exists(os.path.join(logs_dir, n))]
        if left:
            raise StepFailed("compressed with the delete box ticked, but %s are still there" % left)
        # lhasa by its own name: the name lha may stand for another archiver.
        if shutil.which("lhasa"):
            test = subprocess.run(["lhasa", "t", archive], capture_output=True, text=True, timeout=60)
            if test.returncode != 0:
                raise StepFailed("lhasa t %s: %s%s" % (archive, test.stdout, test.stderr))

        self.archive_dialog(self.ITEM_LOG_UNCOMPRESS, "ログの解凍", "解凍後にログの書庫ファイルを削除する(&D)", "解凍(&X)",
                            "解凍が終わりました")
        for name, data in logs.items():
            if self.read_bytes(os.path.join(logs_dir, name)) != data:
                raise StepFailed("uncompressed, but %s does not hold its bytes again" % name)
        if os.path.exists(archive):
            raise StepFailed("uncompressed with the delete box ticked, but the archive is still there")
        if self.read_bytes(other) != b"another month\r\n":
            raise StepFailed("the log of another month changed")
        self.choose(MENU_FILE, ITEM_CLOSE)
        self.wait_for("the terminal window to close", lambda: all(w.name != window.name for w in self.terminal_windows()))

    @staticmethod
    def read_bytes(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    # ---- the customise sheet: a colour and a function key changed for the open terminal ------------
    #
    #   customise       the terminal connected, カスタマイズ: the screen background through the colour
    #                   dialog and the terminal's own F9 (a string and a caption), OK: the open view
    #                   repaints in the colour, the bar shows the caption and F9 sends the string at once

    SHEET_CUSTOMIZE = "カスタマイズ"
    ITEM_CUSTOMIZE = "カスタマイズ(&C)..."
    CUSTOM_BACK = (0x20, 0x40, 0xC0)
    FKEY_CUSTOM_CAPTION = "CUST"
    FKEY_CUSTOM_SENT = "customised key"

    def step_customise(self):
        self.window = self.wait_for("the terminal window of e2e.kvl", lambda: next(
            (w for w in self.terminal_windows() if "e2e" in (w.name or "")), None))
        self.view = self.wait_for("its view", lambda: self.terminal_view(self.window))
        starts = self.host_file("events.txt").count("started")
        self.focus_view()
        self.allowed_dialogs = (r"接続",)
        self.choose(MENU_COMM, ITEM_CONNECT)
        self.wait_for("the host's login script", lambda: self.host_file("events.txt").count("started") > starts)
        self.wait_for("the connecting window to close", lambda: not self.dialogs())
        self.wait_for("the terminal to be on line", lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_DISCONNECT))
        before = self.grid(self.view, "before-customise").background
        if before == self.CUSTOM_BACK:
            raise StepFailed("the screen already shows the colour the step is to set")

        # The sheet and the colour dialog of its colour page.
        self.allowed_dialogs = (r".",)
        self.choose(self.MENU_OPTIONS, self.ITEM_CUSTOMIZE)
        sheet = self.sheet_window(self.SHEET_CUSTOMIZE)
        self.show_page(sheet, "カラー")
        self.click(self.control(sheet, pyatspi.ROLE_LIST_ITEM, "ターミナル: ANSI, VT-100, VT-52"))
        self.click(self.control(sheet, pyatspi.ROLE_PUSH_BUTTON, "背景(&B)..."))
        colours = self.wait_for("the colour dialog", lambda: next(
            (d for d in self.dialogs() if d.name != self.SHEET_CUSTOMIZE and self.showing(d)), None))
        self.fill(colours, pyatspi.ROLE_TEXT, "HTML:", "#%02x%02x%02x" % self.CUSTOM_BACK)
        self.press_ok(colours, colours.name)

        self.show_page(sheet, "ファンクション キー")
        self.click(self.control(sheet, pyatspi.ROLE_LIST_ITEM, "F9"))
        self.click(self.control(sheet, pyatspi.ROLE_RADIO_BUTTON, "文字列(&C)"))
        self.fill(sheet, pyatspi.ROLE_TEXT, "文字列", self.FKEY_CUSTOM_SENT + "^M")
        self.fill(sheet, pyatspi.ROLE_TEXT, "タイトル(&T):", self.FKEY_CUSTOM_CAPTION)
        self.screenshot("customise-keys")
        self.press_ok(sheet, self.SHEET_CUSTOMIZE)
        self.allowed_dialogs = ()

        def custom_background():
            g = self.grid(self.view, "customised")
            return g.background if g.background == self.CUSTOM_BACK else None
        try:
            self.wait_for("the open terminal in the new background", custom_background, 10)
        except StepFailed:
            raise StepFailed("after OK the terminal's background is %s, not %s" %
                             (self.grid(self.view, "customised").background, self.CUSTOM_BACK))
        self.wait_for("F9's caption on the function-key bar", lambda: (self.function_keys() or [("", 0)] * 9)[8][0] ==
                      self.FKEY_CUSTOM_CAPTION, 10)
        self.focus_view()
        self.key("F9")
        self.wait_for("the host to hear F9's new string",
                      lambda: self.FKEY_CUSTOM_SENT in self.host_file("heard.txt").splitlines())

        # The host goes, and the terminal, whose own keys changed, is saved so that the end asks nothing.
        self.type_into(self.view, "bye")
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        before = os.stat(self.term_path).st_mtime_ns
        self.choose(MENU_FILE, ITEM_SAVE)
        self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before)
    # ---- the administration tool

    def step_kvadmin(self):
        """kvadmin as the folder page starts it, "/m" and the main window's number: its dialog over the
        main window shows the machine-wide defaults; a download folder typed in and OK store all seven
        folders and the switch in a machine folder of the run's own."""
        owners = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.kovlin.pid), "--name", "^Kovlin$"],
                                env=self.env, capture_output=True, text=True, timeout=20).stdout.split()
        if not owners:
            raise StepFailed("no X window of the main window to own the tool's dialog")
        owner = int(owners[0])
        machine = os.path.join(self.root, "machine")
        env = dict(self.env, KOVLIN_MACHINE_DIR=machine, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        tool = self.procs.start("kvadmin", [os.path.join(os.path.dirname(self.args.kovlin), "kvadmin"), "/m",
                                            str(owner)], env, cwd=self.root)

        def tool_dialog():
            if tool.poll() is not None:
                raise StepFailed("kvadmin ended (code %s) before its dialog showed" % tool.returncode)
            for i in range(self.desktop.childCount):
                a = self.desktop.getChildAtIndex(i)
                try:
                    if a is None or a.get_process_id() != tool.pid:
                        continue
                except Exception:
                    continue
                for j in range(a.childCount):
                    w = a.getChildAtIndex(j)
                    if w is not None and w.name == "コンピュータ全体のパスの設定" and self.showing(w):
                        return w
            return None

        dialog = self.wait_for("the tool's dialog", tool_dialog)
        down = self.wait_for("its download folder", lambda: self.find(
            dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.name == "ダウンロード(D):"))
        shown = down.queryText().getText(0, -1)
        if shown != "/srv/Kovlin/Down":
            raise StepFailed("the download folder shows %r, not the default /srv/Kovlin/Down" % shown)
        windows = subprocess.run(["xdotool", "search", "--all", "--pid", str(tool.pid), "--name",
                                  "コンピュータ全体のパスの設定"], env=self.env, capture_output=True, text=True,
                                 timeout=20).stdout.split()
        transient = subprocess.run(["xprop", "-id", windows[0] if windows else "0", "WM_TRANSIENT_FOR"],
                                   env=self.env, capture_output=True, text=True, timeout=20).stdout
        if not windows or "0x%x" % owner not in transient:
            raise StepFailed("the tool's dialog is not owned by the main window 0x%x: %r" % (owner, transient))
        self.screenshot("kvadmin")
        wanted = os.path.join(self.root, "shared", "down")
        self.click(down)
        self.key("ctrl+a")
        self.type_text(wanted)
        self.wait_for("the typed folder", lambda: down.queryText().getText(0, -1) == wanted, 10)
        ok = self.find(dialog, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "OK")
        if ok is None:
            raise StepFailed("the tool's dialog has no OK button")
        self.click(ok)
        self.wait_for("kvadmin's end", lambda: tool.poll() is not None, 20)
        if tool.returncode != 1:
            raise StepFailed("kvadmin ended with %s after OK, not 1" % tool.returncode)
        with open(os.path.join(machine, "registry.reg"), encoding="utf-8", errors="replace") as f:
            store = f.read()
        expected = ['"Receive"="%s"' % wanted, '"UseLocalMachineDir"=dword:00000001'] + [
            '"%s"="/srv/Kovlin/%s"' % pair for pair in (("Kovlin", "Kvl"), ("Text", "Text"), ("Send", "Up"),
                                                        ("Uncompress", "Extract"), ("Log", "Log"),
                                                        ("Macro", "Macro"))]
        missing = [line for line in expected if line not in store]
        if missing:
            raise StepFailed("the machine-wide store lacks %s:\n%s" % (missing, store))

    def step_folder_page(self):
        """The customise sheet's folder page sets a download folder; the next download lands there."""
        folder = os.path.join(self.home, "Downloads2")
        os.makedirs(folder)
        self.allowed_dialogs = (r".",)
        self.choose(self.MENU_OPTIONS, self.ITEM_CUSTOMIZE)
        sheet = self.sheet_window(self.SHEET_CUSTOMIZE)
        self.show_page(sheet, "パス")
        self.fill(sheet, pyatspi.ROLE_TEXT, "ダウンロード(&D):", folder)
        self.screenshot("folder-page")
        self.press_ok(sheet, self.SHEET_CUSTOMIZE)
        self.allowed_dialogs = ()

        starts = self.host_file("events.txt").count("started")
        self.focus_view()
        self.allowed_dialogs = (r"接続",)
        self.choose(MENU_COMM, ITEM_CONNECT)
        self.wait_for("the host's login script", lambda: self.host_file("events.txt").count("started") > starts)
        self.wait_for("the connecting window to close", lambda: not self.dialogs())
        self.allowed_dialogs = (r"^プロトコル転送$", r"^ZMODEM")
        sz_runs = len(re.findall(r"^sz \d+$", self.host_file("events.txt"), re.M))
        self.type_into(self.view, "get")
        target = os.path.join(folder, "payload.bin")
        want = hashlib.sha256(self.payload).hexdigest()

        def landed():
            if not os.path.exists(target):
                return None
            with open(target, "rb") as f:
                return hashlib.sha256(f.read()).hexdigest() == want
        self.wait_for("payload.bin in the folder the page set", landed, 60)
        self.wait_for("sz to end", lambda: len(re.findall(r"^sz \d+$", self.host_file("events.txt"), re.M)) > sz_runs)
        self.wait_for("the progress window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        self.type_into(self.view, "bye")
        self.wait_for("the terminal to see the end of the connection",
                      lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
        # A connection marks the terminal changed: saved, so that the end asks nothing.
        before = os.stat(self.term_path).st_mtime_ns
        self.choose(MENU_FILE, ITEM_SAVE)
        self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before)

    def step_macro_library(self):
        """A macro that writes a file through a channel, asks the program for its macro folder and shows
        a message box of Yes and No, answered No."""
        source = os.path.join(self.home, "e2e-lib.mac")
        out = os.path.join(self.home, "e2e-lib.txt")
        with open(source, "wb") as f:
            f.write(("OPEN \"%s\" FOR OUTPUT AS #1\r\n"
                     "PRINT #1, MACROPATH\r\n"
                     "PRINT #1, MSGBOX(\"x\", 4); LEN(\"あい\")\r\n"
                     "WRITE #1, UCASE(\"abc\"), FORMAT(DATESERIAL(2024, 5, 6), \"Short Date\")\r\n"
                     "CLOSE\r\n" % out).encode("cp932"))
        self.run_macro_file(source)
        # The box of Yes and No the macro shows, answered No.
        self.allowed_dialogs = (r".",)
        no = self.wait_for("the macro's box and its No", lambda: next(
            (b for d in self.dialogs() for b in [self.find(d, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                                                             a.name == "いいえ")] if b is not None), None),
            check_dialogs=False)
        self.click(no)
        self.wait_for("the box to close", lambda: not self.dialogs(), check_dialogs=False)
        self.allowed_dialogs = ()
        self.wait_for("the macro's end on the status bar", lambda: self.status_message() == "マクロが終了しました")
        with open(out, "rb") as f:
            lines = f.read().split(b"\r\n")
        folder = lines[0].decode("cp932")
        # A folder of the folder set in use, without its closing separator.
        if not folder.startswith("/") or folder.endswith("/"):
            raise AssertionError("MACROPATH gave %r" % folder)
        if lines[1:] != [b" 7 2", b'"ABC","2024/5/6"', b""]:
            raise AssertionError("the macro wrote %r" % lines)

    def step_macro_password_file(self):
        """The program runs without /AllowPassword: a macro that opens a terminal file holding a password
        to read it is stopped with the password's own error, in a box and on the status bar."""
        # The header and a password block whose every piece is set: all a file needs to hold a password.
        secret = os.path.join(self.home, "e2e-secret.kvl")
        with open(secret, "wb") as f:
            f.write(b"\x30\xff\x00\x00\x05\x00\x00\x00" + b"\x01\x00\x00\x00" * 112)
        source = os.path.join(self.home, "e2e-secret.mac")
        with open(source, "wb") as f:
            f.write(("OPEN \"%s\" FOR INPUT AS #1\r\nLINE INPUT #1, A$\r\n" % secret).encode("cp932"))
        self.run_macro_file(source)
        want = "%s(1): Passwordプロパティの使用は禁止されています" % source
        self.wait_for("the box of the refused file", lambda: next(
            (d for d in self.dialogs() if d.getRole() == pyatspi.ROLE_ALERT and
             self.find(d, lambda a: want in (a.name or ""))), None), check_dialogs=False)
        self.key("Return")
        self.wait_for("the box to close", lambda: not self.dialogs(), check_dialogs=False)
        self.allowed_dialogs = ()
        self.wait_for("the refusal on the status bar", lambda: self.status_message() == want)

    # ---- the macro debugger

    # The line the macro sends and the host must see.
    MACRO_SENDS = "debugged macro says hello"
    ITEM_MACRO_RUN = "実行(&R)"
    ITEM_MACRO_STEP = "ステップ実行(&S)"
    ITEM_MACRO_WATCH = "ウォッチ(&W)..."
    ITEM_BREAKPOINTS = "ブレークポイント(&B)..."

    def macro_window(self, name):
        return next((w for w in self.terminal_windows() if name in (w.name or "")), None)

    def colour_in(self, shot, acc, test):
        x0, y0, w, h = self.extents(acc)
        for y in range(max(y0, 0), min(y0 + h, shot.height), 2):
            for x in range(max(x0, 0), min(x0 + w, shot.width), 2):
                if test(shot.pixel(x, y)):
                    return True
        return False

    def push_button(self, root, prefix):
        return self.find(root, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").startswith(prefix))

    def watch_lines(self, dialog):
        lst = self.find(dialog, lambda a: a.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE))
        if lst is None:
            return []
        # The list is a table of one column to AT-SPI, whose children may repeat its cells: its rows count.
        try:
            table = lst.queryTable()
            return [table.getAccessibleAt(r, 0).name for r in range(table.nRows)]
        except NotImplementedError:
            return [lst.getChildAtIndex(i).name for i in range(lst.childCount) if lst.getChildAtIndex(i) is not None]

    def step_macro_debug(self):
        path = os.path.join(self.home, "e2e-debug.mac")
        # After the stepped lines the macro dials the loopback host, sends its line and hangs up again.
        send = ('TIMEOUT = 20000\r\nDIAL\r\nWAIT "%s"\r\nSEND "%s"\r\nWAIT "HOST HEARD"\r\nHANGUP\r\n' %
                (HOST_READY, self.MACRO_SENDS)) if self.MACRO_SENDS else ""
        with open(path, "w") as f:
            f.write("' the debugger's run\r\nN = 5\r\nN = N + 1\r\nN = N * 2\r\n" + send + "N = N + 100\r\nEND\r\n")
        # Opened as a file, it comes up in a macro window, coloured: the comment green, keywords blue.
        self.allowed_dialogs = (r".",)
        self.choose(MENU_FILE, ITEM_OPEN)
        dialog = self.wait_for("the open dialog", lambda: (self.dialogs() or [None])[0])
        self.wait_for("the file name field", lambda: self.find(
            dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.getState().contains(pyatspi.STATE_FOCUSED)))
        self.type_text(path)
        self.key("Return")
        self.wait_for("the open dialog to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        window = self.wait_for("the macro window", lambda: self.macro_window("e2e-debug.mac"))
        view = self.wait_for("its view", lambda: self.terminal_view(window))
        shot = self.screenshot("macro-window")
        if not self.colour_in(shot, view, lambda p: p[1] >= 100 and p[0] < 60 and p[2] < 60):
            raise StepFailed("the macro window shows no comment in green")
        # A break point on line 3 ("N = N + 1") by the macro menu's break-point dialog.
        self.allowed_dialogs = (r"ブレークポイント",)
        self.choose(self.MENU_MACRO, self.ITEM_BREAKPOINTS)
        box = self.wait_for("the break-point dialog", lambda: next(
            (d for d in self.dialogs() if "ブレークポイント" in (d.name or "")), None))
        edits = self.wait_for("its file and line fields", lambda: (lambda e: e if len(e) == 2 else None)(
            self.find_all(box, lambda a: a.getRole() == pyatspi.ROLE_TEXT)))
        self.click(edits[0])
        self.key("ctrl+a")
        self.type_text(path)
        self.click(edits[1])
        self.type_text("3")
        self.click(self.push_button(box, "追加"))
        self.wait_for("the break point in the dialog's list", lambda: self.find(
            box, lambda a: (a.name or "").startswith("3 行目: ")))
        self.click(self.push_button(box, "閉じる"))
        self.wait_for("the break-point dialog to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        shot = self.screenshot("macro-break-point")
        if not self.colour_in(shot, view, lambda p: p == (128, 0, 0)):
            raise StepFailed("the break point's row is not marked in the macro window")
        # Run from the terminal's window, so that the macro works on it: chosen in the macro menu's
        # box, the macro runs at once and stops at the break point.
        if self.window is not None and self.showing(self.window):
            self.click(self.window)
        self.run_macro_file(path)
        self.wait_for("the box to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        self.wait_for("the run to stop at the break point", lambda: "ブレーク" in (self.main_frame().name or "") or
                      "実行 - 停止" in (self.main_frame().name or ""))
        shot = self.screenshot("macro-stopped")
        view = self.terminal_view(self.wait_for("the macro window", lambda: self.macro_window("e2e-debug.mac")))
        if not self.colour_in(shot, view, lambda p: p == (255, 255, 0)):
            raise StepFailed("the stop line is not marked in the macro window")
        # The macro menu's watch, with the stopped macro's window in front, watches the word at its
        # caret, which the stop put on line 3: N, shown with its value before that line runs.
        self.allowed_dialogs = (r"ウォッチ",)
        self.choose(self.MENU_MACRO, self.ITEM_MACRO_WATCH)
        watch = self.wait_for("the watch window", lambda: next(
            (d for d in self.dialogs() if "ウォッチ" in (d.name or "")), None))
        self.wait_for("the watch to show N = 5", lambda: self.watch_lines(watch) == ["N = 5"])
        self.screenshot("macro-watch")
        # Step runs exactly one statement: N = N + 1.
        self.choose(self.MENU_MACRO, self.ITEM_MACRO_STEP)
        self.wait_for("the watch to show N = 6", lambda: self.watch_lines(watch) == ["N = 6"])
        self.observe("the run to stay stopped", 1.0)
        if self.watch_lines(watch) != ["N = 6"]:
            raise StepFailed("Step ran more than one statement: the watch reads %s" % self.watch_lines(watch))
        # Run finishes it; the watch window closes with the run.
        self.choose(self.MENU_MACRO, self.ITEM_MACRO_RUN)
        self.wait_for("the macro's end on the status bar", lambda: self.status_message() == "マクロが終了しました")
        self.wait_for("the watch window to close", lambda: not self.dialogs())
        self.allowed_dialogs = ()
        if self.MACRO_SENDS:
            self.wait_for("the host to see what the macro sent", lambda: self.MACRO_SENDS in self.host_file("heard.txt"))
            # The macro's connection marked the terminal changed: saved, so that the end asks nothing.
            self.window = self.wait_for("the terminal window of e2e.kvl", lambda: next(
                (w for w in self.terminal_windows() if "e2e" in (w.name or "")), None))
            self.view = self.wait_for("its view", lambda: self.terminal_view(self.window))
            self.focus_view()
            self.wait_for("the terminal to see the end of the connection",
                          lambda: self.first_item_name(MENU_COMM) == menu_name(ITEM_CONNECT))
            before = os.stat(self.term_path).st_mtime_ns
            self.choose(MENU_FILE, ITEM_SAVE)
            self.wait_for("the terminal file to be written", lambda: os.stat(self.term_path).st_mtime_ns != before)

    # ---- running them

    STEPS = [
        ("serial peer", "step_serial_peer"),
        ("start", "step_start"),
        ("bars at start", "step_tool_bars_start"),
        ("fkey bar", "step_fkey_bar"),
        ("new", "step_new"),
        ("terminal file", "step_terminal_file"),
        ("open", "step_open"),
        ("terminal bars", "step_tool_bars_terminal"),
        ("connect", "step_connect"),
        ("log", "step_log"),
        ("type", "step_type"),
        ("send text", "step_send_text"),
        ("zmodem", "step_zmodem"),
        ("zmodem upload", "step_zmodem_upload"),
        ("host ends", "step_host_ends"),
        ("save / close", "step_save_close"),
        ("reopen", "step_reopen"),
        ("bar connect", "step_tool_bar_connect"),
        ("fkeys / chat", "step_fkeys_chat"),
        ("sheet telnet", "step_sheet_telnet"),
        ("sheet com", "step_sheet_com"),
        ("sheet on line", "step_sheet_on_line"),
        ("sheet tel", "step_sheet_tel"),
        ("macro", "step_macro"),
        ("macro terminal", "step_macro_terminal"),
        ("customise", "step_customise"),
        ("kvadmin", "step_kvadmin"),
        ("folder page", "step_folder_page"),
        ("macro library", "step_macro_library"),
        ("text", "step_text"),
        ("macro debugger", "step_macro_debug"),
        ("macro send text", "step_macro_send_text"),
        ("macro password file", "step_macro_password_file"),
        ("log window", "step_log_window"),
        ("log find / uuencode", "step_log_find_uuencode"),
        ("log archives", "step_log_archives"),
        ("exit", "step_exit"),
    ]

    def run(self):
        status = {}
        failed = None
        for name, method in self.STEPS:
            if failed:
                status[name] = ("not run", "")
                print("----  %-13s not run (after %s)" % (name, failed), flush=True)
                continue
            started = time.monotonic()
            try:
                getattr(self, method)()
            except StepFailed as e:
                status[name] = ("failed", str(e))
                print("FAIL  %-13s %s" % (name, e), flush=True)
                failed = name
                continue
            except Exception as e:  # a fault of the test's own tools (an accessible gone, a tool's error)
                status[name] = ("failed", repr(e))
                print("FAIL  %-13s %r" % (name, e), flush=True)
                traceback.print_exc()
                failed = name
                continue
            status[name] = ("passed", "")
            print("PASS  %-13s %.1f s" % (name, time.monotonic() - started), flush=True)
        return status, failed

    def save_failure(self):
        try:
            self.screenshot("failure")
        except Exception as e:  # the screen may be gone with what failed
            print("no screenshot: %s" % e)
        try:
            lines = []
            for w in self.top_levels():
                lines.extend(self.describe(w, 0, 6))
            with open(os.path.join(self.artifacts, "windows.txt"), "w") as f:
                f.write("\n".join(lines) + "\n")
        except Exception:
            pass

    def stop(self):
        if self.host:
            self.host.stop()
        self.procs.stop_all()
        if getattr(self, "pty_master", None) is not None:
            self.modem_stopping = True
            self.modem.join(2)
            os.close(self.pty_master)
            self.pty_master = None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kovlin", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--noflush", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--budget", type=float, default=240.0, help="seconds the whole run may take")
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "dbus-daemon", "dbus-send", "xdotool", "xwd", "xwdtopnm", "xprop", "sz", "rz",
                 "/usr/sbin/telnetd", "/usr/libexec/at-spi-bus-launcher"):
        if shutil.which(tool) is None:
            print("missing %s: scripts/install-deps installs what this test needs" % tool)
            return 1

    run = Run(args)
    started = time.monotonic()
    failed = "setting up"

    # A test runner that gives up on the test sends SIGTERM: the processes it started go too.
    def stopped(signum, frame):
        raise StepFailed("stopped by signal %d" % signum)
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGHUP, stopped)
    try:
        run.start_desktop()
        run.start_host()
        status, failed = run.run()
        if failed:
            run.save_failure()
    except (StepFailed, subprocess.SubprocessError, OSError) as e:
        print("FAIL  %s" % e)
        run.save_failure()
    finally:
        run.stop()
    print("%.0f s; screenshots and the program's output: %s" % (time.monotonic() - started, run.artifacts))
    if failed:
        print("the program's standard error: %s" % os.path.join(run.logs, "kovlin.err"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
