// Loads and unloads a VST3 module the way a host that scans plug-ins does,
// many times in one process, and reports whether the process holds more
// kernel handles or thread-local slots afterwards than before: whatever a
// module leaves behind on each unload piles up in the host.
//
//   tavrik-module-cycles [--instance] MODULE.vst3 [CYCLES [WARM_UP_CYCLES]]
//
// Each cycle is LoadLibraryW, InitDll, GetPluginFactory, ExitDll and
// FreeLibrary; with --instance it also creates the audio component from the
// factory, initialises, terminates and releases it, as hosts do to read a
// plug-in's buses. Prints the handle count along the way and a last line
// "handles: B before, A after N cycles; ..." with the thread-local slots;
// exits with 1 when either grew, 2 when the module cannot be used.

#include "support/platform/ProcessResources.h"

#include <windows.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace
{
using namespace Steinberg;

/** Loads the DLLs the module imports and keeps them loaded for the rest of
    the run, as a host has them anyway: Wine's winmm and comdlg32 leave
    handles behind each time they are loaded afresh, which is not the
    module's doing. */
bool holdImports (const std::wstring& path)
{
    HMODULE module = LoadLibraryW (path.c_str());

    if (module == nullptr)
    {
        std::fprintf (stderr, "LoadLibraryW failed: error %lu\n", GetLastError());
        return false;
    }

    const auto* base = reinterpret_cast<const BYTE*> (module);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + reinterpret_cast<const IMAGE_DOS_HEADER*> (base)->e_lfanew);
    const auto& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];

    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); entry->Name != 0; ++entry)
        LoadLibraryA (reinterpret_cast<const char*> (base + entry->Name));

    FreeLibrary (module);
    return true;
}

/** Every audio component the factory makes: created, initialised,
    terminated and released. */
bool instantiate (IPluginFactory& factory)
{
    bool made = false;

    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info;

        if (factory.getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, "Audio Module Class") != 0)
            continue;

        void* object = nullptr;

        if (factory.createInstance (info.cid, Vst::IComponent_iid, &object) != kResultOk || object == nullptr)
            return false;

        auto* component = static_cast<Vst::IComponent*> (object);
        made = component->initialize (nullptr) == kResultOk;
        component->terminate();
        component->release();
    }

    return made;
}

/** One load, use and unload of the module; false (and a message) if any step fails. */
bool cycle (const std::wstring& path, bool withInstance)
{
    HMODULE module = LoadLibraryW (path.c_str());

    if (module == nullptr)
    {
        std::fprintf (stderr, "LoadLibraryW failed: error %lu\n", GetLastError());
        return false;
    }

    using Entry = bool (*)();
    using GetFactory = IPluginFactory* (*) ();
    auto initDll = reinterpret_cast<Entry> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    auto exitDll = reinterpret_cast<Entry> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    auto getFactory = reinterpret_cast<GetFactory> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    bool ok = initDll != nullptr && exitDll != nullptr && getFactory != nullptr;

    if (! ok)
        std::fprintf (stderr, "the module lacks InitDll, ExitDll or GetPluginFactory\n");

    if (ok && ! initDll())
    {
        std::fprintf (stderr, "InitDll failed\n");
        ok = false;
    }

    if (ok)
    {
        if (auto* factory = getFactory())
        {
            if (withInstance && ! instantiate (*factory))
            {
                std::fprintf (stderr, "the factory made no working audio component\n");
                ok = false;
            }

            factory->release();
        }
        else
        {
            std::fprintf (stderr, "GetPluginFactory returned nothing\n");
            ok = false;
        }

        exitDll();
    }

    FreeLibrary (module);

    if (GetModuleHandleW (path.c_str()) != nullptr)
    {
        std::fprintf (stderr, "the module is still loaded after FreeLibrary\n");
        return false;
    }

    return ok;
}
} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW (GetCommandLineW(), &argc);

    const bool withInstance = argc > 1 && std::wcscmp (argv[1], L"--instance") == 0;
    const int first = withInstance ? 2 : 1;

    if (argv == nullptr || argc <= first)
    {
        std::fprintf (stderr, "usage: tavrik-module-cycles [--instance] MODULE.vst3 [CYCLES [WARM_UP_CYCLES]]\n");
        return 2;
    }

    const std::wstring path = argv[first];
    const int cycles = argc > first + 1 ? std::wcstol (argv[first + 1], nullptr, 10) : 50;
    const int warmUp = argc > first + 2 ? std::wcstol (argv[first + 2], nullptr, 10) : 3;

    std::printf ("at start: %lu handles\n", ProcessResources::handleCount());

    if (! holdImports (path))
        return 2;

    // Wine opens a few handles of its own on the first loads.
    for (int i = 0; i < warmUp; ++i)
        if (! cycle (path, withInstance))
            return 2;

    const DWORD before = ProcessResources::handleCount();
    const DWORD slotBefore = ProcessResources::firstFreeSlot();
    std::printf ("after %d warm-up cycles: %lu handles\n", warmUp, before);

    for (int i = 1; i <= cycles; ++i)
    {
        if (! cycle (path, withInstance))
            return 2;

        if (i % 10 == 0 || i == cycles)
            std::printf ("cycle %d: %lu handles\n", i, ProcessResources::handleCount());
    }

    const DWORD after = ProcessResources::handleCount();
    const DWORD slotAfter = ProcessResources::firstFreeSlot();
    std::printf ("handles: %lu before, %lu after %d cycles; first free thread-local slot: %lu before, %lu after\n",
                 before, after, cycles, slotBefore, slotAfter);
    LocalFree (argv);
    return after > before || slotAfter > slotBefore ? 1 : 0;
}
