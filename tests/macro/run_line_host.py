#!/usr/bin/env python3
"""Runs one golden macro of line/ through macrorun against a real far end: a loopback telnet host
(inetutils-telnetd running a host script of the case) or a scripted host on a pseudo-terminal.
NAME.mac (code page 932) must print NAME.out (UTF-8); with NAME.err the run must end with that exit
status (its first line) and that standard error, else with status 0 and nothing on standard error.

Usage: run_line_host.py MACRORUN NAME [NOFLUSH_LIBRARY]
"""
import hashlib
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "line")

# What each telnet case's host does, as the login shell telnetd runs. Newlines reach the far end as
# CR LF (the pseudo-terminal's output mapping); the host's pieces are apart by sleeps so that they
# come in separate reads.
TELNET_HOSTS = {
    "telnet_login": r"""#!/bin/sh
stty -echo 2>/dev/null
printf 'Welcome\nlog'; sleep 0.3; printf 'in: '
IFS= read -r user
printf 'Pass'; sleep 0.3; printf 'word: '
IFS= read -r pass
user=$(printf %s "$user" | tr -d '\r'); pass=$(printf %s "$pass" | tr -d '\r')
if [ "$user" != guest ] || [ "$pass" != secret ]; then printf 'denied\n'; sleep 1; exit 1; fi
printf 'Hello guest\n$ '; sleep 0.1; printf 'motd\n$ '
IFS= read -r cmd
head -c 20000 /dev/zero | tr '\0' x; printf 'END\n'
printf 'on'; sleep 0.3; printf 'e\n'; sleep 0.2; printf 'tw'; sleep 0.2; printf 'o\n'
IFS= read -r cmd
exit 0
""",
    # The transfers: lrzsz on the far end of the telnet connection, in the folder FAR, with the library
    # that keeps it from flushing its last bytes away as it exits (NOFLUSH).
    "telnet_download": r"""#!/bin/sh
stty -echo 2>/dev/null
cd 'FAR' || exit 1
printf 'ready to send\n'
IFS= read -r cmd
printf 'sending\n'
LD_PRELOAD='NOFLUSH' sz -q payload.bin
printf 'ready\n'
IFS= read -r cmd
printf 'bye\n'
sleep 1
exit 0
""",
    "telnet_upload": r"""#!/bin/sh
stty -echo 2>/dev/null
cd 'FAR' || exit 1
printf 'ready to receive\n'
IFS= read -r cmd
printf 'receiving\n'
LD_PRELOAD='NOFLUSH' rz -q
printf 'ready\n'
IFS= read -r cmd
printf 'bye\n'
sleep 1
exit 0
""",
    "telnet_timeout": r"""#!/bin/sh
stty -echo 2>/dev/null
printf 'hello\n'
IFS= read -r cmd
exit 0
""",
}


def read_until(fd, needle, timeout):
    got = b""
    end = time.monotonic() + timeout
    while needle not in got:
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError("the macro never sent %r (got %r)" % (needle, got))
        if select.select([fd], [], [], left)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                raise TimeoutError("the line closed before %r" % needle)
            if not chunk:
                raise TimeoutError("the line closed before %r" % needle)
            got += chunk
    return got


def pty_modem(master):
    read_until(master, b"AT\r", 10)
    os.write(master, b"\r\nO")
    time.sleep(0.2)
    os.write(master, b"K")
    read_until(master, b"ATX\r", 10)
    os.write(master, b"\r\nERR")
    time.sleep(0.2)
    os.write(master, b"OR")
    time.sleep(0.2)
    # A kanji prompt split between the lead and the trail byte of its first character.
    os.write(master, b"\x83")
    time.sleep(0.2)
    os.write(master, "ログ".encode("cp932")[1:])
    read_until(master, b"go\r", 10)
    time.sleep(0.2)


NOFLUSH = ""
PAYLOAD = bytes((i * 7 + i // 251) & 0xFF for i in range(60000))


def bridge(master, peer_master, peer, hold, then):
    """Copies between the macro's line and the peer's until the peer ends, then passes the peer's last
    bytes on and at once `then`, as a shell would prompt the moment the peer exits: the macro's side is
    still winding its transfer down and must not lose it. With `hold`, what goes to the peer waits that
    long after the peer's last answer: lrzsz's receivers throw their input away after they answer,
    which a cable's delay would spare them."""
    end = time.monotonic() + 40
    last_answer = 0.0
    pending = b""
    while time.monotonic() < end and peer.poll() is None:
        if pending and time.monotonic() - last_answer >= hold:
            os.write(peer_master, pending)
            pending = b""
        for fd in select.select([master, peer_master], [], [], 0.01)[0]:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            if not data:
                continue
            if fd == master:
                pending += data
            else:
                os.write(master, data)
                last_answer = time.monotonic()
    if peer.poll() is None:
        peer.kill()
    peer.wait()
    # The peer has gone: what it wrote is all in its pseudo-terminal already.
    while select.select([peer_master], [], [], 0.05)[0]:
        try:
            data = os.read(peer_master, 4096)
        except OSError:
            break
        if not data:
            break
        os.write(master, data)
    os.write(master, then)


def start_peer(argv, cwd):
    peer_master, peer_slave = os.openpty()
    tty.setraw(peer_slave)
    env = dict(os.environ)
    if NOFLUSH:
        # lrzsz flushes its terminal's output as it exits, which would drop its last bytes.
        env["LD_PRELOAD"] = NOFLUSH
    peer = subprocess.Popen(argv, cwd=cwd, stdin=peer_slave, stdout=peer_slave, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True)
    os.close(peer_slave)
    return peer_master, peer


def pty_upload(master, folder):
    """On "put": rz receives from a pseudo-terminal of its own, bridged to the macro's line."""
    with open(os.path.join(folder, "payload.bin"), "wb") as f:
        f.write(PAYLOAD)
    read_until(master, b"put\r", 10)
    far = os.path.join(folder, "far")
    os.mkdir(far)
    os.write(master, b"receiving\r\n")
    peer_master, rz = start_peer(["rz", "-q"], far)
    bridge(master, peer_master, rz, 0.05, b"ready\r\n")
    os.close(peer_master)
    got = os.path.join(far, "payload.bin")
    if not os.path.exists(got):
        raise RuntimeError("nothing arrived at the far end")
    with open(got, "rb") as f:
        if hashlib.sha256(f.read()).digest() != hashlib.sha256(PAYLOAD).digest():
            raise RuntimeError("the file at the far end differs")
    # The macro speaks again once told (by the bridge) that the far end is done.
    read_until(master, b"after\r", 10)
    os.write(master, b"bye\r\n")
    time.sleep(0.2)


def pty_download(master, folder):
    """On "get": sz sends payload.bin from a pseudo-terminal of its own, bridged to the macro's line."""
    read_until(master, b"get\r", 10)
    far = os.path.join(folder, "far")
    os.mkdir(far)
    with open(os.path.join(far, "payload.bin"), "wb") as f:
        f.write(PAYLOAD)
    os.write(master, b"sending\r\n")
    peer_master, sz = start_peer(["sz", "-q", "payload.bin"], far)
    bridge(master, peer_master, sz, 0, b"ready\r\n")
    os.close(peer_master)
    got = os.path.join(folder, "payload.bin")
    if not os.path.exists(got):
        raise RuntimeError("nothing was received")
    with open(got, "rb") as f:
        if hashlib.sha256(f.read()).digest() != hashlib.sha256(PAYLOAD).digest():
            raise RuntimeError("the received file differs")
    # The macro speaks again once told (by the bridge) that the far end is done.
    read_until(master, b"after\r", 10)
    os.write(master, b"bye\r\n")
    time.sleep(0.2)


PTY_HOSTS = {"pty_modem": pty_modem, "pty_download": pty_download, "pty_upload": pty_upload}
# The cases that need a folder of their own: the macro runs there.
PTY_IN_FOLDER = {"pty_download", "pty_upload"}


# The telnet cases that move a file: the macro runs in the folder, the far end in its "far" folder;
# each gives the file that must arrive whole.
TELNET_TRANSFERS = {"telnet_download": "payload.bin", "telnet_upload": os.path.join("far", "payload.bin")}


def run_telnet(macrorun, name, folder):
    far = os.path.join(folder, "far")
    os.mkdir(far)
    cwd = HERE
    if name in TELNET_TRANSFERS:
        shutil.copy(os.path.join(HERE, name + ".mac"), folder)
        cwd = folder
        with open(os.path.join(far if name == "telnet_download" else folder, "payload.bin"), "wb") as f:
            f.write(PAYLOAD)
    script = os.path.join(folder, "host.sh")
    with open(script, "w") as f:
        f.write(TELNET_HOSTS[name].replace("FAR", far).replace("NOFLUSH", NOFLUSH))
    os.chmod(script, 0o755)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    daemon = []

    def serve():
        conn, _ = listener.accept()
        daemon.append(subprocess.Popen(["/usr/sbin/telnetd", "-h", "-E", script], stdin=conn, stdout=conn,
                                       stderr=subprocess.DEVNULL, start_new_session=True))
        conn.close()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    try:
        done = subprocess.run([macrorun, "--telnet", "127.0.0.1:%d" % port, name + ".mac"], cwd=cwd,
                              capture_output=True, timeout=60)
    finally:
        listener.close()
        for d in daemon:
            d.kill()
            d.wait()
    if name in TELNET_TRANSFERS:
        got = os.path.join(folder, TELNET_TRANSFERS[name])
        wrong = "the file did not arrive"
        if os.path.exists(got):
            with open(got, "rb") as f:
                wrong = "" if hashlib.sha256(f.read()).digest() == hashlib.sha256(PAYLOAD).digest() else \
                    "the file that arrived differs"
        if wrong:
            done.stderr += ("\nhost: " + wrong).encode()
    return done


def run_pty(macrorun, name, folder):
    cwd = HERE
    if name in PTY_IN_FOLDER:
        shutil.copy(os.path.join(HERE, name + ".mac"), folder)
        cwd = folder
    master, slave = os.openpty()
    tty.setraw(slave)
    path = os.ttyname(slave)
    proc = subprocess.Popen([macrorun, "--line", path, "--speed", "38400", name + ".mac"], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    failure = []

    def host():
        try:
            if name in PTY_IN_FOLDER:
                PTY_HOSTS[name](master, folder)
            else:
                PTY_HOSTS[name](master)
        except Exception as e:  # told with the outcome below
            failure.append(str(e))
        finally:
            # The far end hangs up: the line's reads fail from now on.
            os.close(master)

    t = threading.Thread(target=host, daemon=True)
    t.start()
    # The harness keeps its own descriptor of the slave, so that the master's reads wait for the macro
    # rather than fail before macrorun has opened the line.
    out, err = proc.communicate(timeout=60)
    t.join(10)
    os.close(slave)
    if failure:
        err += ("\nhost: " + failure[0]).encode()
    return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


def main():
    global NOFLUSH
    macrorun, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    NOFLUSH = sys.argv[3] if len(sys.argv) > 3 else ""
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as folder:
        done = run_telnet(macrorun, name, folder) if name in TELNET_HOSTS else run_pty(macrorun, name, folder)
    took = time.monotonic() - started
    with open(os.path.join(HERE, name + ".out"), "rb") as f:
        want_out = f.read()
    want_status, want_err = 0, b""
    err_path = os.path.join(HERE, name + ".err")
    if os.path.exists(err_path):
        with open(err_path, "rb") as f:
            first, _, rest = f.read().partition(b"\n")
        want_status, want_err = int(first), rest
    faults = []
    if done.stdout != want_out:
        faults.append("standard output:\n%s\nwanted:\n%s" % (done.stdout.decode("utf-8", "replace"),
                                                             want_out.decode("utf-8", "replace")))
    if done.returncode != want_status:
        faults.append("exit status %d, wanted %d" % (done.returncode, want_status))
    if done.stderr != want_err:
        faults.append("standard error:\n%s\nwanted:\n%s" % (done.stderr.decode("utf-8", "replace"),
                                                            want_err.decode("utf-8", "replace")))
    # A lost line ends the waits at once: no case waits out a time-out it does not ask for.
    if took > 30:
        faults.append("took %.1f s" % took)
    for f in faults:
        print("%s: %s" % (name, f))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
