// Loads and unloads a VST3 module the way a host that scans plug-ins does,
// many times in one process, and reports whether the process holds more
// kernel handles or thread-local slots afterwards than before: whatever a
// module leaves behind on each unload piles up in the host.
//
//   tavrik-module-cycles [--instance | --editor] [--host-exceptions] [--no-fls]
//                        MODULE.vst3 [CYCLES [WARM_UP_CYCLES]]
//
// Each cycle is LoadLibraryW, InitDll, GetPluginFactory, ExitDll and
// FreeLibrary; with --instance it also creates the audio component from the
// factory, initialises, terminates and releases it, as hosts do to read a
// plug-in's buses; with --editor it also makes the component's edit
// controller, connects the two and opens the editor in a window of its own
// for a moment, as a user who opens a plug-in does. With --host-exceptions
// three threads of the host raise exceptions all the while (OutputDebugString,
// C++ throws, and an exception of the host's own that its vectored handler
// resumes), as busy hosts' threads do: anything the module leaves in their
// path crashes the process. With --no-fls the host has taken every
// fibre-local storage slot before the first load, as a host with many
// plug-ins on an older Windows may have. Prints the handle count along the
// way and a last line "handles: B before, A after N cycles; ..." with the
// thread-local slots; exits with 1 when either grew, 2 when the module
// cannot be used.

#include "support/platform/HostExceptionRaisers.h"
#include "support/platform/ProcessResources.h"

#include <windows.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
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

enum class Use
{
    module,   // loaded and unloaded
    instance, // and an instance made and released
    editor    // and the instance's editor opened and closed
};

/** Pumps the window messages of this thread for a while: the editor starts
    its drawing (and the thread behind it) from messages. */
void pumpMessages (DWORD milliseconds)
{
    const DWORD start = GetTickCount();

    while (GetTickCount() - start < milliseconds)
    {
        MSG message;

        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        Sleep (5);
    }
}

/** The component's edit controller, made and connected to the component as a
    host does, then its editor opened in a window for a moment and closed,
    and all of it taken down again; false (and a message) if a step fails. */
bool openEditor (IPluginFactory& factory, Vst::IComponent& component)
{
    TUID controllerId {};

    if (component.getControllerClassId (controllerId) != kResultOk)
    {
        std::fprintf (stderr, "the component names no edit controller\n");
        return false;
    }

    void* object = nullptr;

    if (factory.createInstance (controllerId, Vst::IEditController_iid, &object) != kResultOk || object == nullptr)
    {
        std::fprintf (stderr, "the factory made no edit controller\n");
        return false;
    }

    auto* controller = static_cast<Vst::IEditController*> (object);
    bool ok = controller->initialize (nullptr) == kResultOk;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    component.queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
    controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    IPlugView* view = ok ? controller->createView (Vst::ViewType::kEditor) : nullptr;
    ViewRect size {};

    if (view == nullptr || view->getSize (&size) != kResultOk)
    {
        std::fprintf (stderr, "the controller made no editor\n");
        ok = false;
    }
    else
    {
        HWND window = CreateWindowExW (0, L"STATIC", L"tavrik-module-cycles", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                       0, 0, size.getWidth(), size.getHeight(), nullptr, nullptr, nullptr, nullptr);

        if (window == nullptr || view->attached (window, kPlatformTypeHWND) != kResultOk)
        {
            std::fprintf (stderr, "the editor could not be opened in a window\n");
            ok = false;
        }
        else
        {
            pumpMessages (400);
            view->removed();
        }

        if (window != nullptr)
            DestroyWindow (window);

        pumpMessages (50);
    }

    if (view != nullptr)
        view->release();

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }

    if (componentPoint != nullptr)
        componentPoint->release();

    if (controllerPoint != nullptr)
        controllerPoint->release();

    controller->terminate();
    controller->release();
    return ok;
}

/** Every audio component the factory makes: created, initialised, its editor
    opened and closed if asked for, terminated and released. */
bool instantiate (IPluginFactory& factory, Use use)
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

        if (made && use == Use::editor)
            made = openEditor (factory, *component);

        component->terminate();
        component->release();
    }

    return made;
}

/** One load, use and unload of the module; false (and a message) if any step fails. */
bool cycle (const std::wstring& path, Use use)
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
            if (use != Use::module && ! instantiate (*factory, use))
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

/** Takes every fibre-local storage slot the process has left; returns how many. */
int takeEveryFibreLocalSlot()
{
    int taken = 0;
    while (FlsAlloc (nullptr) != FLS_OUT_OF_INDEXES)
        ++taken;
    return taken;
}
} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW (GetCommandLineW(), &argc);

    Use use = Use::module;
    bool hostExceptions = false, noFibreLocalSlots = false;
    int first = 1;

    for (; argv != nullptr && first < argc && std::wcsncmp (argv[first], L"--", 2) == 0; ++first)
    {
        if (std::wcscmp (argv[first], L"--instance") == 0)
            use = Use::instance;
        else if (std::wcscmp (argv[first], L"--editor") == 0)
            use = Use::editor;
        else if (std::wcscmp (argv[first], L"--host-exceptions") == 0)
            hostExceptions = true;
        else if (std::wcscmp (argv[first], L"--no-fls") == 0)
            noFibreLocalSlots = true;
        else
            break;
    }

    if (argv == nullptr || argc <= first || std::wcsncmp (argv[first], L"--", 2) == 0)
    {
        std::fprintf (stderr, "usage: tavrik-module-cycles [--instance | --editor] [--host-exceptions] [--no-fls] "
                              "MODULE.vst3 [CYCLES [WARM_UP_CYCLES]]\n");
        return 2;
    }

    const std::wstring path = argv[first];
    const int cycles = argc > first + 1 ? std::wcstol (argv[first + 1], nullptr, 10) : 50;
    const int warmUp = argc > first + 2 ? std::wcstol (argv[first + 2], nullptr, 10) : 3;

    std::printf ("at start: %lu handles\n", ProcessResources::handleCount());

    if (noFibreLocalSlots)
        std::printf ("the host took the last %d fibre-local storage slots\n", takeEveryFibreLocalSlot());

    if (! holdImports (path))
        return 2;

    std::unique_ptr<HostExceptionRaisers> raisers;
    if (hostExceptions)
        raisers = std::make_unique<HostExceptionRaisers>();

    // Wine opens a few handles of its own on the first loads.
    for (int i = 0; i < warmUp; ++i)
        if (! cycle (path, use))
            return 2;

    const DWORD before = ProcessResources::handleCount();
    const DWORD slotBefore = ProcessResources::firstFreeSlot();
    std::printf ("after %d warm-up cycles: %lu handles\n", warmUp, before);

    for (int i = 1; i <= cycles; ++i)
    {
        if (! cycle (path, use))
            return 2;

        if (i % 10 == 0 || i == cycles)
            std::printf ("cycle %d: %lu handles\n", i, ProcessResources::handleCount());
    }

    if (raisers != nullptr)
    {
        const long raised = raisers->raisedSoFar();
        raisers.reset();
        std::printf ("the host's threads raised %ld exceptions\n", raised);
    }
    const DWORD after = ProcessResources::handleCount();
    const DWORD slotAfter = ProcessResources::firstFreeSlot();
    std::printf ("handles: %lu before, %lu after %d cycles; first free thread-local slot: %lu before, %lu after\n",
                 before, after, cycles, slotBefore, slotAfter);
    LocalFree (argv);
    return after > before || slotAfter > slotBefore ? 1 : 0;
}
