// Prints what the built LV2 bundle tells a host about itself, through lilv:
// its URI, name, maker and version, and the latency its port reports once it
// has run a block at each rate, in the lines tavrik-render --describe prints
// for the VST3.
//   tavrik-lv2-describe [RATE...]      (default 44100 48000 96000)

#include "lv2/Lv2Host.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    const std::string bundle = TAVRIK_LV2_BUNDLE;
    lv2host::World world (bundle.substr (0, bundle.find_last_of ('/')));
    const auto* plugin = world.find (TAVRIK_LV2_URI);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "tavrik-lv2-describe: %s not found in %s\n", TAVRIK_LV2_URI, bundle.c_str());
        return 1;
    }

    const auto print = [] (const char* key, LilvNode* node)
    {
        std::printf ("%s: %s\n", key, node != nullptr ? lilv_node_as_string (node) : "");
        lilv_node_free (node);
    };
    std::printf ("uri: %s\n", TAVRIK_LV2_URI);
    print ("name", lilv_plugin_get_name (plugin));
    print ("vendor", lilv_plugin_get_author_name (plugin));

    std::vector<double> rates;
    for (int i = 1; i < argc; ++i)
        rates.push_back (std::atof (argv[i]));
    if (rates.empty())
        rates = { 44100.0, 48000.0, 96000.0 };

    constexpr int block = 512;
    const std::vector<float> silence (block, 0.0f);

    for (const double rate : rates)
    {
        lv2host::Instance instance (world, plugin, rate, block);
        if (! instance.valid())
        {
            std::fprintf (stderr, "tavrik-lv2-describe: no instance at %g Hz\n", rate);
            return 1;
        }
        instance.activate();
        instance.run (silence.data(), silence.data(), block);
        std::printf ("latency %g Hz, block %d: %g\n", rate, block, (double) instance.latency());
        instance.deactivate();
    }

    return 0;
}
