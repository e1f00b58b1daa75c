#!/usr/bin/env python3
"""mpv's side of the seek benchmark: the same targets as seek_latency_bench,
through mpv's JSON IPC; time from the seek command to "playback-restart" (the
first picture at the target) and where it landed.

    mpv_seek.py PLAYLIST.m3u8 [seeks]
"""
import json, os, socket, statistics, subprocess, sys, tempfile, time

playlist = sys.argv[1]
seeks = int(sys.argv[2]) if len(sys.argv) > 2 else 15
sock_path = os.path.join(tempfile.mkdtemp(), "mpv.sock")
mpv = subprocess.Popen(["mpv", "--no-config", "--vo=null", "--ao=null", "--really-quiet", "--keep-open=yes",
                        "--input-ipc-server=" + sock_path, playlist])
for _ in range(200):
    if os.path.exists(sock_path):
        break
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX)
s.connect(sock_path)
f = s.makefile("rwb", buffering=0)
request_id = 0


def command(*args):
    global request_id
    request_id += 1
    f.write((json.dumps({"command": list(args), "request_id": request_id}) + "\n").encode())
    return request_id


def wait(predicate, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        line = f.readline()
        if not line:
            break
        message = json.loads(line)
        if predicate(message):
            return message
    return None


def get(prop):
    rid = command("get_property", prop)
    message = wait(lambda m: m.get("request_id") == rid)
    return message.get("data") if message else None


wait(lambda m: m.get("event") == "playback-restart")
duration = get("duration") or 30
latencies, errors = [], []
for i in range(seeks):
    target = 1.37 + ((i * 7) % seeks) * (duration - 3) / seeks
    time.sleep(0.7)
    asked = time.time()
    command("seek", target, "absolute+exact")
    if wait(lambda m: m.get("event") == "playback-restart") is None:
        print("seek %d to %.2f: no restart" % (i, target))
        continue
    latency = (time.time() - asked) * 1000
    landed = (get("time-pos") or 0) * 1000
    latencies.append(latency)
    errors.append(abs(landed - target * 1000))
command("quit")
mpv.wait(timeout=10)
print("mpv seek: median %.1f ms to the first picture, median %.0f ms from the target (%d seeks)" %
      (statistics.median(latencies), statistics.median(errors), len(latencies)))
