// Writes a VST3 bundle's Contents/Resources/moduleinfo.json from what the
// module's own factory says, so that hosts which read the file without
// loading the module see exactly what loading it would show.
//
//   tavrik-moduleinfo BUNDLE.vst3            the JSON, on standard output
//   tavrik-moduleinfo --class-id BUNDLE.vst3 the audio class's ID (for snapshot names)
//
// The module is loaded and entered as a host does (ModuleEntry / InitDll),
// its factory queried through IPluginFactory, 2 and 3, and left again. The
// snapshots listed are the ones present in Contents/Resources/Snapshots under
// the SDK's names. Exits with 2 when the module cannot be loaded or queried.

#include <pluginterfaces/base/ipluginbase.h>

#if defined(_WIN32)
    #include <windows.h>
#else
    #include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* moduleFolder = "x86_64-win";
constexpr const char* moduleSuffix = ".vst3";
#else
constexpr const char* moduleFolder = "x86_64-linux";
constexpr const char* moduleSuffix = ".so";
#endif

/** The class ID as the SDK writes it in text: the four 32-bit words of its
    INLINE_UID, whatever byte order the platform stores them in. */
std::string classIdText (const TUID id)
{
    const auto* b = reinterpret_cast<const unsigned char*> (id);
    auto big = [b] (int at)
    { return (uint32) b[at] << 24 | (uint32) b[at + 1] << 16 | (uint32) b[at + 2] << 8 | (uint32) b[at + 3]; };
#if COM_COMPATIBLE
    const uint32 l1 = (uint32) b[0] | (uint32) b[1] << 8 | (uint32) b[2] << 16 | (uint32) b[3] << 24;
    const uint32 l2 = (uint32) b[4] << 16 | (uint32) b[5] << 24 | (uint32) b[6] | (uint32) b[7] << 8;
#else
    const uint32 l1 = big (0), l2 = big (4);
#endif
    char text[33];
    std::snprintf (text, sizeof (text), "%08X%08X%08X%08X", (unsigned) l1, (unsigned) l2, (unsigned) big (8), (unsigned) big (12));
    return text;
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";

    for (const unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += { '\\', (char) c };
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04X", c);
            out += escaped;
        }
        else
            out += (char) c;
    }

    return out + "\"";
}

std::string utf8 (const char16* text)
{
    std::string out;

    for (; *text != 0; ++text)
    {
        uint32 c = (uint32) *text;

        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint32) *++text - 0xDC00);

        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
            out += { (char) (0xC0 | c >> 6), (char) (0x80 | (c & 0x3F)) };
        else if (c < 0x10000)
            out += { (char) (0xE0 | c >> 12), (char) (0x80 | ((c >> 6) & 0x3F)), (char) (0x80 | (c & 0x3F)) };
        else
            out += { (char) (0xF0 | c >> 18), (char) (0x80 | ((c >> 12) & 0x3F)), (char) (0x80 | ((c >> 6) & 0x3F)), (char) (0x80 | (c & 0x3F)) };
    }

    return out;
}

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream (text);

    for (std::string part; std::getline (stream, part, separator);)
        if (! part.empty())
            parts.push_back (part);

    return parts;
}

/** The module, loaded and entered, and left and unloaded when this ends. */
class Module
{
public:
    explicit Module (const fs::path& file)
    {
#if defined(_WIN32)
        handle = LoadLibraryW (file.wstring().c_str());
        if (handle == nullptr)
            return;
        auto* enter = reinterpret_cast<bool (*)()> (GetProcAddress (handle, "InitDll"));
        leave = reinterpret_cast<bool (*)()> (GetProcAddress (handle, "ExitDll"));
        getFactory = reinterpret_cast<IPluginFactory* (*) ()> (GetProcAddress (handle, "GetPluginFactory"));
        entered = enter == nullptr || enter();
#else
        handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            std::cerr << dlerror() << "\n";
            return;
        }
        auto* enter = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        leave = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        entered = enter != nullptr && enter (handle);
#endif
    }

    ~Module()
    {
        if (entered && leave != nullptr)
            leave();
#if defined(_WIN32)
        if (handle != nullptr)
            FreeLibrary (handle);
#else
        if (handle != nullptr)
            dlclose (handle);
#endif
    }

    IPluginFactory* factory() const { return entered && getFactory != nullptr ? getFactory() : nullptr; }

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    bool (*leave)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
    bool entered = false;
};

struct ClassEntry
{
    std::string id, category, name, vendor, version, sdkVersion;
    std::vector<std::string> subCategories;
    uint32 flags = 0;
    int32 cardinality = 0;
};

constexpr const char* audioClassCategory = "Audio Module Class";

template <typename Interface>
Interface* query (IPluginFactory& factory, const TUID iid)
{
    void* found = nullptr;
    return factory.queryInterface (iid, &found) == kResultOk ? static_cast<Interface*> (found) : nullptr;
}

bool readClasses (IPluginFactory& factory, std::vector<ClassEntry>& classes)
{
    auto* factory2 = query<IPluginFactory2> (factory, IPluginFactory2_iid);
    auto* factory3 = query<IPluginFactory3> (factory, IPluginFactory3_iid);

    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        ClassEntry entry;
        PClassInfo info {};

        if (factory.getClassInfo (i, &info) != kResultOk)
            return false;

        entry.id = classIdText (info.cid);
        entry.category = info.category;
        entry.name = info.name;
        entry.cardinality = info.cardinality;

        PClassInfo2 info2 {};
        PClassInfoW infoW {};

        if (factory3 != nullptr && factory3->getClassInfoUnicode (i, &infoW) == kResultOk)
        {
            entry.name = utf8 (infoW.name);
            entry.vendor = utf8 (infoW.vendor);
            entry.version = utf8 (infoW.version);
            entry.sdkVersion = utf8 (infoW.sdkVersion);
            entry.subCategories = split (infoW.subCategories, '|');
            entry.flags = infoW.classFlags;
        }
        else if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == kResultOk)
        {
            entry.name = info2.name;
            entry.vendor = info2.vendor;
            entry.version = info2.version;
            entry.sdkVersion = info2.sdkVersion;
            entry.subCategories = split (info2.subCategories, '|');
            entry.flags = info2.classFlags;
        }

        classes.push_back (entry);
    }

    if (factory2 != nullptr)
        factory2->release();
    if (factory3 != nullptr)
        factory3->release();

    return ! classes.empty();
}

void writeJson (std::ostream& out, const std::string& moduleName, const PFactoryInfo& factoryInfo,
                const std::vector<ClassEntry>& classes, const fs::path& resources)
{
    auto flag = [&factoryInfo] (int32 which)
    { return (factoryInfo.flags & which) != 0 ? "true" : "false"; };

    // The module's version is its audio class's, as the SDK's own tool takes it.
    std::string version;
    for (const auto& entry : classes)
        if (entry.category == audioClassCategory && version.empty())
            version = entry.version;

    out << "{\n"
        << "  \"Name\": " << quoted (moduleName) << ",\n"
        << "  \"Version\": " << quoted (version) << ",\n"
        << "  \"Factory Info\": {\n"
        << "    \"Vendor\": " << quoted (factoryInfo.vendor) << ",\n"
        << "    \"URL\": " << quoted (factoryInfo.url) << ",\n"
        << "    \"E-Mail\": " << quoted (factoryInfo.email) << ",\n"
        << "    \"Flags\": {\n"
        << "      \"Unicode\": " << flag (PFactoryInfo::kUnicode) << ",\n"
        << "      \"Classes Discardable\": " << flag (PFactoryInfo::kClassesDiscardable) << ",\n"
        << "      \"Component Non Discardable\": " << flag (PFactoryInfo::kComponentNonDiscardable) << "\n"
        << "    }\n"
        << "  },\n"
        << "  \"Compatibility\": [],\n"
        << "  \"Classes\": [";

    for (size_t i = 0; i < classes.size(); ++i)
    {
        const auto& entry = classes[i];
        out << (i == 0 ? "\n" : ",\n")
            << "    {\n"
            << "      \"CID\": " << quoted (entry.id) << ",\n"
            << "      \"Category\": " << quoted (entry.category) << ",\n"
            << "      \"Name\": " << quoted (entry.name) << ",\n"
            << "      \"Vendor\": " << quoted (entry.vendor) << ",\n"
            << "      \"Version\": " << quoted (entry.version) << ",\n"
            << "      \"SDKVersion\": " << quoted (entry.sdkVersion) << ",\n"
            << "      \"Sub Categories\": [";

        for (size_t s = 0; s < entry.subCategories.size(); ++s)
            out << (s == 0 ? "" : ", ") << quoted (entry.subCategories[s]);

        out << "],\n"
            << "      \"Class Flags\": " << entry.flags << ",\n"
            << "      \"Cardinality\": " << entry.cardinality << ",\n"
            << "      \"Snapshots\": [";

        bool first = true;

        for (const auto& [suffix, scale] : { std::pair<const char*, const char*> { "", "1" }, { "_2.0x", "2" } })
        {
            const auto name = "Snapshots/" + entry.id + "_snapshot" + suffix + ".png";

            if (! fs::is_regular_file (resources / name))
                continue;

            // Relative to the bundle's root, as the SDK's moduleinfotool
            // writes them and its validation looks them up.
            const auto path = "Contents/Resources/" + name;

            out << (first ? "\n" : ",\n")
                << "        {\n"
                << "          \"Scale Factor\": " << scale << ",\n"
                << "          \"Path\": " << quoted (path) << "\n"
                << "        }";
            first = false;
        }

        out << (first ? "]\n" : "\n      ]\n") << "    }";
    }

    out << "\n  ]\n}\n";
}
} // namespace

int main (int argc, char** argv)
{
    const bool classIdOnly = argc == 3 && std::strcmp (argv[1], "--class-id") == 0;

    if (argc != 2 && ! classIdOnly)
    {
        std::cerr << "usage: tavrik-moduleinfo [--class-id] BUNDLE.vst3\n";
        return 2;
    }

    const fs::path bundle = fs::absolute (argv[argc - 1]);
    const auto moduleName = bundle.stem().string();
    const auto file = bundle / "Contents" / moduleFolder / (moduleName + moduleSuffix);

    Module module (file);
    auto* factory = module.factory();
    PFactoryInfo factoryInfo {};
    std::vector<ClassEntry> classes;

    if (factory == nullptr || factory->getFactoryInfo (&factoryInfo) != kResultOk || ! readClasses (*factory, classes))
    {
        std::cerr << "tavrik-moduleinfo: cannot load or query " << file.string() << "\n";
        return 2;
    }

    if (classIdOnly)
    {
        for (const auto& entry : classes)
        {
            if (entry.category == audioClassCategory)
            {
                std::cout << entry.id << "\n";
                return 0;
            }
        }

        std::cerr << "tavrik-moduleinfo: the module has no audio class\n";
        return 2;
    }

    writeJson (std::cout, moduleName, factoryInfo, classes, bundle / "Contents" / "Resources");
    return 0;
}
