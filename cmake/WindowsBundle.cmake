# Explorer shows a VST3 bundle as a plug-in rather than as a plain folder when
# the bundle's top folder holds a desktop.ini that names PlugIn.ico, as the
# VST3 SDK's bundle layout for Windows has it. Both files are made here and
# copied into the bundle after each link of the module; the icon is the brand
# mark (assets/bundle/PlugIn.svg, drawn by tools/artwork/generate_artwork.py)
# rendered at the sizes Explorer shows.

find_program(TAVRIK_RSVG_CONVERT rsvg-convert)
find_program(TAVRIK_ICOTOOL icotool)
if(NOT TAVRIK_RSVG_CONVERT OR NOT TAVRIK_ICOTOOL)
    message(FATAL_ERROR "The Windows bundle's icon needs rsvg-convert and icotool: "
                        "install Debian's librsvg2-bin and icoutils")
endif()

set(TAVRIK_ICON_SVG "${CMAKE_CURRENT_SOURCE_DIR}/assets/bundle/PlugIn.svg")
set(TAVRIK_ICON_DIR "${CMAKE_BINARY_DIR}/bundle-icon")
set(TAVRIK_ICON "${TAVRIK_ICON_DIR}/PlugIn.ico")
set(TAVRIK_DESKTOP_INI "${TAVRIK_ICON_DIR}/desktop.ini")

# Each size drawn from the outlines, not scaled down from a larger picture.
# Neither tool writes a date or its own version into its output, so the same
# drawing gives the same bytes.
set(render_commands)
foreach(size 16 32 48 256)
    list(APPEND render_commands
        COMMAND "${TAVRIK_RSVG_CONVERT}" -w ${size} -h ${size} -o "${TAVRIK_ICON_DIR}/${size}.png" "${TAVRIK_ICON_SVG}")
endforeach()
add_custom_command(OUTPUT "${TAVRIK_ICON}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TAVRIK_ICON_DIR}"
    ${render_commands}
    # The small sizes as bitmaps, 256 as PNG (-r), the way Windows' own icons carry it.
    COMMAND "${TAVRIK_ICOTOOL}" -c -o "${TAVRIK_ICON}"
            "${TAVRIK_ICON_DIR}/16.png" "${TAVRIK_ICON_DIR}/32.png" "${TAVRIK_ICON_DIR}/48.png"
            -r "${TAVRIK_ICON_DIR}/256.png"
    DEPENDS "${TAVRIK_ICON_SVG}"
    COMMENT "Drawing the bundle's icon, PlugIn.ico"
    VERBATIM)
add_custom_target(TavrikNoiseRemoval_BundleIcon DEPENDS "${TAVRIK_ICON}")

# Written only when its text changes, so that a new configure does not relink.
file(CONFIGURE OUTPUT "${TAVRIK_DESKTOP_INI}" NEWLINE_STYLE CRLF
    CONTENT "[.ShellClassInfo]\nIconResource=PlugIn.ico,0\n")

# A new icon relinks the module, so that the copy below runs whenever either changes.
add_dependencies(TavrikNoiseRemoval_VST3 TavrikNoiseRemoval_BundleIcon)
set_property(TARGET TavrikNoiseRemoval_VST3 APPEND PROPERTY LINK_DEPENDS "${TAVRIK_ICON}" "${TAVRIK_DESKTOP_INI}")
add_custom_command(TARGET TavrikNoiseRemoval_VST3 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy "${TAVRIK_DESKTOP_INI}" "${TAVRIK_ICON}" "${TAVRIK_PLUGIN_BUNDLE}"
    VERBATIM)
