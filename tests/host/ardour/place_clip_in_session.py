#!/usr/bin/python3
"""Puts a clip at the start of track "Voice" in a saved Ardour 7 session.

Ardour's headless Lua session tool cannot import audio (importing is the
editor's job), so this writes what an import leaves in the session file: the
clip's channels as mono sources in the session's audiofiles folder, a
whole-file region, and a region on the track's playlist at position 0. The
region's fades are off: Ardour's default 64-sample fades would change the
first and last samples, and the bypass check wants the clip untouched.

    place_clip_in_session.py SESSION.ardour AUDIOFILES_DIR LEFT.wav RIGHT.wav FRAMES RATE
"""

import os
import shutil
import sys
import xml.etree.ElementTree as ET

# Ardour 7 keeps audio time in superclock ticks.
SUPERCLOCK_RATE = 282240000


def main():
    session_file, audiofiles, left, right, frames, rate = sys.argv[1:7]
    frames, rate = int(frames), int(rate)
    if (frames * SUPERCLOCK_RATE) % rate:
        sys.exit("clip length is not a whole number of superclock ticks")
    ticks = frames * SUPERCLOCK_RATE // rate

    tree = ET.parse(session_file)
    session = tree.getroot()
    next_id = int(session.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    route = next((r for r in session.iter("Route") if r.get("name") == "Voice"), None)
    if route is None:
        sys.exit("session has no track 'Voice'")
    playlist = next((p for p in session.find("Playlists") if p.get("id") == route.get("audio-playlist")), None)
    if playlist is None:
        sys.exit("track 'Voice' has no playlist")

    source_ids = []
    os.makedirs(audiofiles, exist_ok=True)
    for path in (left, right):
        shutil.copy(path, os.path.join(audiofiles, os.path.basename(path)))
        source_id = new_id()
        source_ids.append(source_id)
        ET.SubElement(session.find("Sources"), "Source", {
            "name": os.path.basename(path), "type": "audio", "flags": "", "id": source_id,
            "natural-position": "a0", "captured-for": "", "channel": "0", "origin": "", "gain": "1"})

    def region(whole_file):
        attributes = {
            "name": "voice" if whole_file else "voice.1", "muted": "0", "opaque": "1", "locked": "0",
            "video-locked": "0", "automatic": "1" if whole_file else "0",
            "whole-file": "1" if whole_file else "0", "import": "1", "external": "0",
            "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
            "position-locked": "0", "valid-transients": "0", "start": "a0",
            "length": "a%d@a0" % ticks, "sync-position": "a0", "ancestral-start": "a0",
            "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
            "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
            "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": new_id(), "type": "audio", "first-edit": "nothing",
            "channels": "2"}
        for channel, source_id in enumerate(source_ids):
            attributes["source-%d" % channel] = source_id
            attributes["master-source-%d" % channel] = source_id
        return attributes

    ET.SubElement(session.find("Regions"), "Region", region(True))
    ET.SubElement(playlist, "Region", region(False))

    locations = session.find("Locations")
    if not any("IsSessionRange" in (l.get("flags") or "") for l in locations):
        ET.SubElement(locations, "Location", {
            "id": new_id(), "name": "session", "start": "a0", "end": "a%d" % ticks,
            "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})

    session.set("id-counter", str(next_id + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
