-- Drives a headless Ardour 7 session (ardour7-lua, "None (Dummy)" backend) for
-- the end-to-end tests in run_ardour_tests.sh. One step per run:
--
--   ardour7-lua ardour_session.lua create DIR NAME RATE
--       a new session with a stereo track "Voice" and Tavrik Noise Removal on
--       it, saved; the driver then places the clip on the track's playlist.
--   ardour7-lua ardour_session.lua active DIR NAME RATE OUTDIR LENGTH
--       exports the clip with the effect active.
--   ardour7-lua ardour_session.lua bypass DIR NAME RATE OUTDIR LENGTH
--       switches the host's bypass on, saves the session so, and exports.
--   ardour7-lua ardour_session.lua reload DIR NAME RATE OUTDIR LENGTH
--       opens the session saved bypassed and exports it as it was saved.
--
-- Everything the driver needs is printed as "ardour: KEY VALUE" lines; any
-- failure exits non-zero. Exports are 16-bit WAV without dither (the format
-- the driver installs in the throwaway HOME), named OUTDIR/<case>.wav.
--
-- One export per run, as its last work, and the script never returns
-- normally: Ardour 7.3's session tool corrupts its heap in an export now and
-- then, with or without any plug-in in the session, and crashes later in
-- malloc, anywhere (a second export in the same run crashed about one run in
-- three, and so did a save after the export, under load). So the bypass step
-- saves before it exports, the script prints "ardour: done" as soon as the
-- export is on disk, then stops the engine and leaves with os.exit; the
-- driver trusts that line, not the exit status of a process that may still
-- crash in its teardown.

local EXPORT_PRESET = "6c3e07e4-3a1c-4f43-9d44-6a7f2b8c1e10"
local PLUGIN_NAME = "Tavrik Noise Removal"
-- The format under test, and what Ardour finds the plug-in by: the VST3 by
-- its name, the LV2 by its URI, which sessions store.
local PLUGIN_FORMAT = os.getenv("TAVRIK_PLUGIN_FORMAT") or "VST3"
local PLUGIN_ID = os.getenv("TAVRIK_PLUGIN_ID") or PLUGIN_NAME

local step, dir, name, rate = arg[1], arg[2], arg[3], tonumber(arg[4])
local outdir, length = arg[5], tonumber(arg[6])

local function report(key, value)
    print(string.format("ardour: %s %s", key, tostring(value)))
end

local function leave(code)
    io.stdout:flush()
    AudioEngine:stop(false)
    os.exit(code, false)
end

-- The step's work is on disk; what Ardour does while it exits no longer
-- matters (it has crashed in its own teardown now and then).
local function finish()
    report("done", step)
    leave(0)
end

local function fail(message)
    print("ardour: FAILED " .. message)
    leave(1)
end

-- Ardour reads its MIDNAM patch files with libxml2 on a thread of its own
-- ("MIDNAMLoader", a few seconds) while the session tool goes on parsing the
-- session and the export presets. Runs that started at once crashed now and
-- then in malloc (1 run in 24 here), runs that waited for it did not (0 in 24).
local function waitForPatchFileLoader()
    for _ = 1, 240 do
        local threads = io.popen("cat /proc/$PPID/task/*/comm")
        local names = threads:read("a")
        threads:close()
        if not names:find("MIDNAMLoader", 1, true) then
            return
        end
        sleep(0.25)
    end
    fail("Ardour's MIDNAM loader did not finish within a minute")
end

local function startEngine()
    if AudioEngine:set_backend("None (Dummy)", "", "") == nil then
        fail("the Dummy backend is not available")
    end
    AudioEngine:set_sample_rate(rate)
    if AudioEngine:start(false) ~= 0 then
        fail("the audio engine did not start")
    end
end

local function voiceTrack()
    local route = Session:route_by_name("Voice")
    if route:isnil() or route:to_track():isnil() then
        fail("the session has no track 'Voice'")
    end
    return route
end

-- The plug-in as Ardour loaded it; an UnknownProcessor here means Ardour did
-- not find the module (a stale scan cache or a missing bundle).
local function denoiser(route)
    for i = 0, 16 do
        local proc = route:nth_plugin(i)
        if proc:isnil() then break end
        if proc:display_name() == PLUGIN_NAME and not proc:to_insert():isnil() then
            return proc, proc:to_insert()
        end
    end
    fail("track 'Voice' has no working '" .. PLUGIN_NAME .. "' plug-in")
end

-- The VST3's own "Bypass" parameter; the LV2's host switch is its "Enabled"
-- port, which sets the plug-in's parameter, so it reads as a bypass.
-- parameter_label takes a port's number, get_processor_param the number of
-- a control port among the control ports: an LV2's audio and atom ports come
-- before its Enabled port, so the two differ there (port 8 is control 2).
local function bypassParameter(proc)
    local plugin = proc:to_insert():plugin(0)
    local label = PLUGIN_FORMAT == "LV2" and "Enabled" or "Bypass"
    local control = 0
    for i = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(i) then
            if plugin:parameter_is_input(i) and plugin:parameter_label(i) == label then
                return control
            end
            control = control + 1
        end
    end
    fail("the plug-in has no '" .. label .. "' parameter")
end

local function bypassValue(proc)
    local value = ARDOUR.LuaAPI.get_processor_param(proc, bypassParameter(proc), true)
    if PLUGIN_FORMAT == "LV2" then
        return 1.0 - value
    end
    return value
end

local function reportPlugin(proc, insert)
    local value = bypassValue(proc)
    report("latency", proc:signal_latency())
    report("bypass-parameter", value)
    report("host-bypass", insert:enabled() and 0 or 1)
    report("sample-rate", Session:nominal_sample_rate())
end

-- Ardour 7.3 crashes when Lua collects an export object (or routes it handed
-- out) behind its back, so the exporter stays referenced here and the
-- collector is stopped for the whole (short) run.
collectgarbage("stop")
local exporters = {}

local function export(case)
    local exporter = Session:simple_export()
    exporters[#exporters + 1] = exporter
    exporter:set_folder(outdir)
    exporter:set_name(case)
    exporter:set_range(0, length)
    if not exporter:set_preset(EXPORT_PRESET) then
        fail("Ardour does not know the test's export preset")
    end
    if not exporter:run_export() then
        fail("the export '" .. case .. "' failed")
    end
    report("exported", case)
end

local function save()
    if Session:save_state("", false, false, false, false, false) ~= 0 then
        fail("could not save the session")
    end
end

waitForPatchFileLoader()
startEngine()

if step == "create" then
    if create_session(dir, name, rate) == nil then
        fail("could not create the session")
    end
    local tracks = Session:new_audio_track(2, 2, nil, 1, "Voice",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    if tracks:size() ~= 1 then
        fail("could not add the track")
    end
    local proc = ARDOUR.LuaAPI.new_plugin(Session, PLUGIN_ID, ARDOUR.PluginType[PLUGIN_FORMAT], "")
    if proc:isnil() then
        fail("Ardour's plug-in list has no " .. PLUGIN_FORMAT .. " '" .. PLUGIN_ID .. "'")
    end
    if tracks:front():add_processor_by_index(proc, 0, nil, true) ~= 0 then
        fail("could not insert the plug-in")
    end
    save()
    report("created", dir)
    finish()
end

if load_session(dir, name) == nil then
    fail("could not load the session")
end
local route = voiceTrack()
local proc, insert = denoiser(route)
reportPlugin(proc, insert)

if step == "active" or step == "reload" then
    export(step == "active" and "active" or "reloaded")
elseif step == "bypass" then
    -- The switch a user clicks: Ardour hands it to the VST3's own bypass
    -- parameter, which the plug-in flags as the host's bypass, or to the
    -- LV2's port designated lv2:enabled.
    insert:enable(false)
    ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
    report("bypass-parameter-set", bypassValue(proc))
    save()
    report("saved", "bypassed")
    export("bypassed")
else
    fail("unknown step '" .. tostring(step) .. "'")
end

finish()
