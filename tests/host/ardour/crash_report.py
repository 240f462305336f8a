# Runs one Ardour step under gdb (gdb -batch -x crash_report.py --args
# luasession ...) and, should Ardour crash, prints the crashing thread's
# backtrace as "ardour: crash: " lines and says whether any of its frames lies
# in our module, then every thread's backtrace for the log. gdb exits with
# Ardour's exit status, or 128 + the signal's number after a crash.
#
# For the driver's own test of its crash handling, a gdb convenience variable
# makes Ardour crash on purpose, by a null pointer, as a real bug would:
#   -ex 'set $tavrik_crash = "host"'    in Ardour's code, when the session
#                                       step starts its audio engine;
#   -ex 'set $tavrik_crash = "module"'  in our module, the first time it runs
#                                       RNNoise (a new instance warms it up).

import os

import gdb

# Our module's binary: the VST3's and the LV2's.
MODULES = ("TavrikNoiseRemoval.so", "libTavrikNoiseRemoval.so")
CRASH_SIGNALS = ("SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT")

for command in ("set pagination off", "set confirm off", "set print thread-events off",
                "set print inferior-events off", "set debuginfod enabled off",
                "handle all nostop noprint pass",
                "handle " + " ".join(CRASH_SIGNALS) + " stop print nopass"):
    gdb.execute(command, to_string=True)


def report(line):
    print("ardour: crash: " + line, flush=True)


class NullFirstArgument(gdb.Breakpoint):
    """Where a function starts, the register of its first argument (rdi)
    becomes a null pointer, which the function then follows. Without debug
    information gdb stops before the function has touched its arguments."""

    def __init__(self, name):
        super().__init__(name, internal=True)
        self.name = name

    def stop(self):
        print("crash_report: %s called with a null pointer, on purpose" % self.name, flush=True)
        gdb.execute("set $rdi = 0")
        self.enabled = False
        return False


def plant(objfile, library, function):
    # gdb names a library by its real file: libardour.so.3 is libardour.so.3.0.0.
    # LIBRARY is a name or a tuple of names.
    if objfile.owner is None and os.path.basename(objfile.filename).startswith(library):
        NullFirstArgument(function)


crash = gdb.convenience_variable("tavrik_crash")
targets = {
    "host": ("libardour.so", "ARDOUR::AudioEngine::set_backend"),
    "module": (MODULES, "rnnoise_process_frame"),
}
if crash is not None:
    library, function = targets[crash.string()]
    gdb.events.new_objfile.connect(lambda event: plant(event.new_objfile, library, function))
else:
    # Reading the symbols of Ardour's hundred libraries cost two seconds a run;
    # they are read only when there is a backtrace to show.
    gdb.execute("set auto-solib-add off")

RUNTIMES = ("libc.so", "libstdc++.so", "libgcc_s.so", "ld-linux")


def frame_libraries():
    """The file name of the library of each frame of the selected thread,
    newest first, every frame (up to a runaway recursion's thousands)."""
    frame = gdb.newest_frame()
    for _ in range(10000):
        yield os.path.basename(gdb.solib_name(frame.pc()) or "")
        try:
            frame = frame.older()
        except gdb.error:
            return
        if frame is None:
            return


class CallFromModuleThread(gdb.Breakpoint):
    """Ardour's VST3 host answers restartComponent on the thread the call came
    on: for a latency change it deactivates and activates the plug-in there,
    while its own threads go on using it. A call from a thread that our module
    started (JUCE's message thread, in a host without a run loop) is printed
    for the driver."""

    def __init__(self, name):
        super().__init__(name, internal=True)

    def stop(self):
        # Who started the thread: its oldest frame outside the C and C++
        # runtimes (std::thread starts its threads from libstdc++).
        starters = [library for library in frame_libraries() if library and not library.startswith(RUNTIMES)]
        if starters and starters[-1] in MODULES:
            thread = gdb.selected_thread()
            flags = int(gdb.parse_and_eval("$rsi")) & 0xffffffff
            print("ardour: module-thread-call restartComponent flags %d in thread %d (LWP %d)"
                  % (flags, thread.num, thread.ptid[1]), flush=True)
        return False


stops = []
gdb.events.stop.connect(lambda event: stops.append(getattr(event, "stop_signal", None)))

# Only libardour's symbols are read, for the breakpoint above, and our
# module's, to follow its threads' frames; each once it is loaded.
gdb.execute("catch load libardour\\.so\\|TavrikNoiseRemoval\\.so", to_string=True)
loaded = gdb.breakpoints()[-1]
watching = None
gdb.execute("run")
while loaded is not None and gdb.selected_inferior().pid != 0 and not stops[-1]:
    for library in ("libardour", "TavrikNoiseRemoval"):
        gdb.execute("sharedlibrary " + library, to_string=True)
    if watching is None:
        watching = CallFromModuleThread("Steinberg::VST3PI::restartComponent")
        if watching.pending:
            # An Ardour built otherwise: the check would watch nothing.
            print("ardour: FAILED gdb found no Steinberg::VST3PI::restartComponent in libardour to watch",
                  flush=True)
    if any(os.path.basename(objfile.filename) in MODULES for objfile in gdb.objfiles()):
        loaded.delete()
        loaded = None
    gdb.execute("continue")

inferior = gdb.selected_inferior()
if inferior.pid == 0 or gdb.selected_thread() is None:
    signal = gdb.convenience_variable("_exitsignal")
    if signal is not None:
        report("Ardour was killed by signal %d; no backtrace" % int(signal))
        gdb.execute("quit %d" % (128 + int(signal)))
    code = gdb.convenience_variable("_exitcode")
    gdb.execute("quit %d" % (int(code) if code is not None else 1))

gdb.execute("sharedlibrary", to_string=True)
thread = gdb.selected_thread()
report("%s in thread %d \"%s\" (LWP %d)" % (stops[-1] if stops else "a signal", thread.num, thread.name or "", thread.ptid[1]))
for line in gdb.execute("bt 64", to_string=True).splitlines():
    report(line)

# Every frame counts, also those beyond the ones shown.
in_module = sum(library in MODULES for library in frame_libraries())
print("ardour: crash-frames-in-module %d" % in_module, flush=True)

print("crash_report: every thread's backtrace", flush=True)
gdb.execute("thread apply all bt 32")
signo = int(gdb.parse_and_eval("$_siginfo.si_signo"))
gdb.execute("kill")
gdb.execute("quit %d" % (128 + signo))
