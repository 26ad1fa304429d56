# Runs the demonstration and checks its exit status and its key lines.
#   cmake -DDEMO=path [-DARGS=a;b] [-DEXPECT_FAILURE=ON] -P check_demo.cmake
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
  "OpenAdapter: adapter"
  "caps: 41 formats, pixel shader 2.0"
  "CreateDevice: device .*, 96 device functions"
  "Direct3D frame 2 state: wireframe fill, colour op modulate"
  "Direct3D frame 3 state: solid fill, colour op select, from the recorded state block"
  "Direct3D frame 3: command buffer of [0-9]+ bytes with 1 fence\\(s\\).*pending before the chip ran, done after"
  "Direct3D frame 3 packets by kind: .*; draw packets [1-9]"
  "Direct3D event queries done: 3 of 3"
  "guard zones untouched"
  "Direct3D lit frame through the software vertex pipeline: draw packets [1-9][0-9]*, first vertex diffuse 0xFFCCCCCC"
  "RemoveDevice: 0x00000000  \\(resources left behind: 0\\)"
  "every step succeeded")
foreach(line IN LISTS key_lines)
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()
