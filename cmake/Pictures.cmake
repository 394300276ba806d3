# The program's pictures drawn from their SVG files in resources/ at build time, into
# <build>/pictures/<name>-<width>x<height>@<ratio>x.png.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(QUELVO_PICTURE_ROOT ${PROJECT_BINARY_DIR}/pictures)
# The sides the program's icon is drawn at: the windows' icon sizes and the menu's.
set(QUELVO_APP_ICON_SIDES 16 22 24 32 48 64 128 256)

# The file quelvo_draw_picture makes for one size and ratio.
function(quelvo_picture_file out name width height ratio)
    set(${out} ${QUELVO_PICTURE_ROOT}/${name}-${width}x${height}@${ratio}x.png PARENT_SCOPE)
endfunction()

# Draws resources/<name>.svg at width x height for each ratio given; the files are added to the
# caller's picture_files.
function(quelvo_draw_picture name width height)
    set(source ${PROJECT_SOURCE_DIR}/resources/${name}.svg)
    foreach(ratio IN LISTS ARGN)
        math(EXPR w "${width} * ${ratio}")
        math(EXPR h "${height} * ${ratio}")
        quelvo_picture_file(png ${name} ${width} ${height} ${ratio})
        get_filename_component(folder ${png} DIRECTORY)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
            COMMAND ${RSVG_CONVERT} --width ${w} --height ${h} --output ${png} ${source}
            DEPENDS ${source}
            VERBATIM)
        list(APPEND picture_files ${png})
    endforeach()
    set(picture_files ${picture_files} PARENT_SCOPE)
endfunction()
