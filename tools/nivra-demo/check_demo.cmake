# Runs the demonstration and checks its exit status and its key lines; with
# FRAMES it writes its frames into that (emptied) folder and each PNG file is
# read back by FRAME_CHECK against what the demonstration reported of it,
# and the textured frame's pixels against colours worked out by hand.
# CHIP names another chip's set of key lines: generation3 (no command ring:
# the kernel's CPU runs its buffers; no textured frame) or generation5 (the
# driver writes no draw packets for it); each road says what is not
# available and the run succeeds.
#   cmake -DDEMO=path [-DARGS=a;b] [-DEXPECT_FAILURE=ON] [-DCHIP=name] [-DFRAMES=dir -DFRAME_CHECK=path]
#         -P check_demo.cmake
if(FRAMES)
  file(REMOVE_RECURSE ${FRAMES})
  list(APPEND ARGS --frames ${FRAMES})
endif()
execute_process(COMMAND ${DEMO} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}${err}")

if(EXPECT_FAILURE)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the demonstration succeeded where a step had to fail")
  endif()
  if(NOT out MATCHES "FAILED: StartDevice")
    message(FATAL_ERROR "the failed start is not reported")
  endif()
  return()
endif()

if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demonstration exited with ${rc}")
endif()
if(CHIP STREQUAL "generation3")
  set(key_lines
    "chip found: family Ketrin, kind 3, generation 3"
    "the adapter has no command ring: the kernel's CPU runs every command buffer as it is submitted"
    "fences completed: 3 of 3"
    "sync object sees 1 of 1 -> signalled"
    "OpenGL road: not shown \\(chip code 3 has no GL hardware back end\\)"
    "CreateDevice: device .*, 96 device functions"
    "3D engine: with its generation-3 front"
    "Direct3D frame 1 state: solid fill, colour op select"
    "Direct3D frame 1 packets by kind: .*; draw packets 1"
    "3D engine, Direct3D frame 1: 1 draw\\(s\\), 2 triangle\\(s\\), 26600 pixel\\(s\\) rasterized"
    "Direct3D event queries done: 3 of 3"
    "Direct3D lit frame through the software vertex pipeline: draw packets [1-9][0-9]*, first vertex diffuse 0xFFCCCCCC"
    "3D engine, Direct3D lit frame: 1 draw\\(s\\), 2 triangle\\(s\\)"
    "Direct3D textured frame: not shown on this chip"
    "Direct3D vertex-shader frame: not shown on this chip"
    "3D engine, Direct3D fogged frame: 1 draw\\(s\\), 2 triangle\\(s\\), 76800 pixel\\(s\\) rasterized"
    "RemoveDevice: 0x00000000  \\(resources left behind: 0\\)"
    "every step succeeded")
elseif(CHIP STREQUAL "hardware-vertex-programs")
  set(key_lines
    "chip found: family Molvar, kind 5, generation 4"
    "Direct3D vertex-shader frame: a vs_1_1 shader through a hardware vertex program \\([1-9][0-9]* program words loaded into the chip\\)"
    "3D engine, Direct3D vertex-shader frame: 1 draw\\(s\\), 2 triangle\\(s\\), 76800 pixel\\(s\\) rasterized"
    "3D engine, Direct3D fogged frame: 1 draw\\(s\\), 2 triangle\\(s\\), 76800 pixel\\(s\\) rasterized"
    "every step succeeded")
elseif(CHIP STREQUAL "generation5")
  set(key_lines
    "chip found: family Molvar, kind 12, generation 5"
    "OpenGL road: not shown \\(chip code 12 has no GL hardware back end\\)"
    "Direct3D frame 1 state: solid fill, colour op select"
    "Direct3D frames: not available on this chip \\(the driver has no draw packets for generation 5: its draws fail with D3DERR_NOTAVAILABLE\\)"
    "Direct3D lit frame: not available on this chip \\(the driver has no draw packets for generation 5"
    "RemoveDevice: 0x00000000  \\(resources left behind: 0\\)"
    "every step succeeded")
else()
  set(key_lines
    "StartDevice: 0x00000000"
    "adapter: family Molvar, kind 4, generation 4"
    "memory: [0-9]+ MB"
    "segment 1  local memory"
    "children: [1-9]"
    "command buffers built: 3, submitted: 3"
    "packets in the DMA buffers:"
    "interrupts taken: [1-9]"
    "fences completed: 3 of 3"
    "2D fill: 2048 of 2048 pixels"
    "the chip saw: 2 2D copy\\(ies\\), 1 solid fill\\(s\\).* 0 wrong"
    "the chip saw: pointer engine"
    "frame 2: layer command buffer"
    "signalled"
    "OpenGL driver attached: chip code [4-7], .*GL layer context created \\(OpenGL host, client kind 8\\)"
    "GL layer command buffer of [0-9]+ bytes through glFlush, LH_KickoffDMA and D3DKMTRender \\(context 0x[0-9A-F]+, [0-9]+ allocation\\(s\\)\\): .*1 fence write\\(s\\) for the sync object"
    "before the chip ran: GL sync object pending; after: fence [0-9]+ reported complete, GL sync object sees 1 of 1 -> signalled"
    "the chip saw: 0x2100=0x4711 0x2108=0x[0-9A-F]+ \\(allocation at"
    "OpenAdapter: adapter"
    "caps: 41 formats, pixel shader 2.0"
    "CreateDevice: device .*, 96 device functions"
    "Direct3D frame 2 state: wireframe fill, colour op modulate"
    "Direct3D frame 3 state: solid fill, colour op select, from the recorded state block"
    "Direct3D frame 3: command buffer of [0-9]+ bytes with 1 fence\\(s\\).*pending before the chip ran, done after"
    "Direct3D frame 3 packets by kind: .*; draw packets [1-9]"
    "3D engine: on; render target 640x480 X8R8G8B8 of the device's own \\(CreateResource, SetRenderTarget\\)"
    "3D engine: the driver's render-target words: video memory offset 0x[0-9A-F]+, pitch 2560, 640x480, format 0x2031, bound; the resource's lock reads the same video memory"
    "3D engine, Direct3D frame 1: 1 draw\\(s\\), 2 triangle\\(s\\), 26600 pixel\\(s\\) rasterized"
    "Direct3D event queries done: 3 of 3"
    "guard zones untouched"
    "Direct3D lit frame through the software vertex pipeline: draw packets [1-9][0-9]*, first vertex diffuse 0xFFCCCCCC"
    "3D engine, Direct3D lit frame: 1 draw\\(s\\), 2 triangle\\(s\\)"
    "Direct3D textured frame: a 64x64 checkerboard texture of 7 levels and a 640x480 D24S8 depth-stencil buffer made and bound through the device"
    "Direct3D textured frame: draw packets 5"
    "3D engine, Direct3D textured frame: 5 draw\\(s\\), 10 triangle\\(s\\), 142592 pixel\\(s\\) rasterized with colour write mask 0xF, 126208 of 307200 pixels changed; engine faults 0"
    "Direct3D vertex-shader frame: a vs_1_1 shader on the CPU code generator"
    "3D engine, Direct3D vertex-shader frame: 1 draw\\(s\\), 2 triangle\\(s\\), 76800 pixel\\(s\\) rasterized with colour write mask 0xF, 76800 of 307200 pixels changed; engine faults 0"
    "Direct3D fogged frame: a red quad at depth 0.5 under linear table fog"
    "3D engine, Direct3D fogged frame: 1 draw\\(s\\), 2 triangle\\(s\\), 76800 pixel\\(s\\) rasterized with colour write mask 0xF, 76800 of 307200 pixels changed; engine faults 0"
    "3D engine, Direct3D cube-mapped frame: 1 draw\\(s\\), 12 triangle\\(s\\), 307200 pixel\\(s\\) rasterized with colour write mask 0xF, 307200 of 307200 pixels changed; engine faults 0"
    "RemoveDevice: 0x00000000  \\(resources left behind: 0\\)"
    "every step succeeded")
endif()
# Every chip: the GL driver's software rasterizer draws its frame in memory;
# (90,70) lies inside the antialiased yellow triangle (full coverage: its
# colour), (50,112) on the white line of width 5.
list(APPEND key_lines
  "OpenGL software frame: [1-9][0-9]* of 19200 pixels drawn by the software rasterizer; at \\(40,40\\) 0x[0-9A-F]+, \\(90,70\\) 0xFFFF00, \\(150,10\\) 0x[0-9A-F]+, \\(50,112\\) 0xFFFFFF")
foreach(line IN LISTS key_lines)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()

if(NOT FRAMES)
  return()
endif()
# The software frame, read back: a flat red triangle fogged a quarter by
# its vertices towards a blue fog colour (red 63.75, blue 191.25), the
# antialiased triangle's interior, the wide white line.
string(REGEX MATCH "OpenGL software image: ([^\n]+) ([0-9]+)x([0-9]+), clear colour (0x[0-9A-F]+), ([0-9]+) pixel\\(s\\) changed" soft "${out}")
if(NOT soft)
  message(FATAL_ERROR "the software frame was not written")
endif()
execute_process(COMMAND ${FRAME_CHECK} ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5} 1
                        150,10,0x4000BF,1 90,70,0xFFFF00,0 50,112,0xFFFFFF,0
                RESULT_VARIABLE rc OUTPUT_VARIABLE check_out ERROR_VARIABLE check_out)
message("${check_out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the software frame does not read back as the demonstration drew it")
endif()
# Three frames of pre-transformed triangles, the lit frame, the textured
# frame, the vertex-shader frame, the fogged frame and the cube-mapped frame
# (a generation-3 chip shows the first four and the fogged one).
set(frames 8)
if(CHIP STREQUAL "generation3")
  set(frames 5)
endif()
# Pixels of the lit frame (frame 3): the quad from -1 to 1 five units in
# front of the eye, projected with x 1.5 and y 2 onto the 640x480 viewport,
# covers pixels 224-415 by 144-335; its normal faces the white directional
# light, so its colour is the material's diffuse 0.8 (0xCCCCCC; the ambient
# light is 0).
set(pixels_3 320,240,0xCCCCCC,1 230,150,0xCCCCCC,1 410,330,0xCCCCCC,1)
# Pixels of the textured frame (frame 4), worked out by hand, each
# X,Y,0xRRGGBB,tolerance. The large quad maps the 64x64 checkerboard (squares
# of 8 texels, white and 0xC00000 on level 0) onto pixels 64-319 by 96-351,
# four pixels a texel with pixel centres on texel centres, bilinear:
#   70,100 and 100,100 inside a white and a red square; 95,100 and 96,100
#   across the edge between them, 5/8 white + 3/8 red and 3/8 + 5/8;
#   300,120 red: the green quad (z 0.75) lies behind the textured one (z 0.5)
#   and fails the depth test there; 500,100 the green quad 0x00C000 alone;
#   353,193 and 357,193 in the quad of 32 pixels (level 1: white, 0x00A000);
#   403,193 in the quad of 16 pixels (level 2: 0x0000C0);
#   200,230 and 420,400 the blue quad of alpha 0x80 in front, blended source
#   alpha over inverse source alpha on a white square (0x7F7FFF) and on the
#   clear colour 0x202830 (0x101498).
set(pixels_4 70,100,0xFFFFFF,1 100,100,0xC00000,1 95,100,0xE79F9F,2 96,100,0xD86060,2 300,120,0xC00000,1
    500,100,0x00C000,1 353,193,0xFFFFFF,1 357,193,0x00A000,1 403,193,0x0000C0,1 200,230,0x7F7FFF,2
    420,400,0x101498,2)
# Pixels of the vertex-shader frame (frame 5): the quad from -0.5 to 0.5 in
# clip space (c0-c3 the identity) covers pixels 160-479 by 120-359 of the
# 640x480 viewport in its vertex colour 0x2080C0; outside it the clear
# colour.
set(pixels_5 320,240,0x2080C0,0 165,125,0x2080C0,0 475,355,0x2080C0,0 155,240,0x202830,0 320,365,0x202830,0)
# Pixels of the fogged frame (frame 6): the red quad at depth 0.5 under
# linear table fog from 0 to 1 keeps (1 - 0.5) / (1 - 0) = half its colour,
# the rest is the blue fog colour: 0x800080 (127.5 rounds either way).
set(pixels_6 320,240,0x800080,1 165,125,0x800080,1 155,240,0x202830,0)
# Pixels of the cube-mapped frame (frame 7): six bands across the viewport,
# each with one direction as its texture coordinate; Direct3D 9 takes the
# face of the direction's largest component, so the bands show the faces'
# colours in the order +X (1, 0.2, -0.3), -X (-1, 0.3, 0.2), +Y (0.2, 1, 0.1),
# -Y (0.1, -1, 0.3), +Z (0.3, 0.2, 1) and -Z (-0.2, 0.1, -1).
set(pixels_7 53,240,0xE00000,0 160,240,0x00E0E0,0 267,100,0x00E000,0 373,400,0xE000E0,0 480,240,0x0000E0,0
    587,240,0xE0E000,0)
if(CHIP STREQUAL "generation3")
  # Its fogged frame is its fifth.
  set(pixels_4 ${pixels_6})
endif()
if(NOT out MATCHES "Direct3D frames written as PNG: ${frames} in ")
  message(FATAL_ERROR "the demonstration did not report ${frames} frames written")
endif()
file(GLOB written ${FRAMES}/*.png)
list(LENGTH written count)
if(NOT count EQUAL frames)
  message(FATAL_ERROR "${count} PNG files in ${FRAMES}, not ${frames}")
endif()
string(REGEX MATCHALL "frame image: [^\n]+" images "${out}")
list(LENGTH images count)
if(NOT count EQUAL frames)
  message(FATAL_ERROR "${count} frame image lines, not ${frames}")
endif()
set(index 0)
foreach(line IN LISTS images)
  if(NOT line MATCHES "^frame image: (.+) ([0-9]+)x([0-9]+), clear colour (0x[0-9A-F]+), ([0-9]+) pixel\\(s\\) changed, ([0-9]+) triangle\\(s\\) with colour write mask 0x([0-9A-F])$")
    message(FATAL_ERROR "unreadable frame image line: ${line}")
  endif()
  set(file ${CMAKE_MATCH_1})
  set(width ${CMAKE_MATCH_2})
  set(height ${CMAKE_MATCH_3})
  set(clear ${CMAKE_MATCH_4})
  set(changed ${CMAKE_MATCH_5})
  # A frame drew when its triangles were written with a colour channel on.
  set(drew 0)
  if(CMAKE_MATCH_6 GREATER 0 AND NOT CMAKE_MATCH_7 STREQUAL "0")
    set(drew 1)
  endif()
  string(LENGTH "${index}" digits)
  math(EXPR pad "3 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  if(NOT file STREQUAL "${FRAMES}/frame-${zeros}${index}.png")
    message(FATAL_ERROR "frame ${index} written as ${file}")
  endif()
  execute_process(COMMAND ${FRAME_CHECK} ${file} ${width} ${height} ${clear} ${changed} ${drew} ${pixels_${index}}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE check_out ERROR_VARIABLE check_out)
  message("${check_out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "frame ${file} does not read back as the demonstration drew it")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
