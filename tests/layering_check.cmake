# Checks that every source file includes only headers of its own layer and the layers
# below it. Run as: cmake -DSOURCE_DIR=<tree> -P layering_check.cmake
#
# A rule is "folder:prefix,prefix,...": files under folder may include project headers
# that start with one of the prefixes. The text windows sit inside frontend/ but below
# the card library, so they have a rule of their own, checked before frontend's; so has
# S8253SEC's parallel interface, which CARDBURN links too.
cmake_minimum_required(VERSION 3.25)

set(window_rule "frontend/window:frontend/window.h,frontend/screen.h,platform/")
set(screen_rule "frontend/screen:frontend/screen.h,platform/")
set(program_below "frontend/,cardio/,platform/,boot/boot.h")
set(rules
  "platform:platform/"
  "sim:sim/,platform/"
  "${window_rule}"
  "${screen_rule}"
  "cardio:cardio/,frontend/window.h,frontend/screen.h,platform/"
  "frontend:frontend/,cardio/,platform/"
  "boot:boot/,sim/,platform/"
  "flashsec:flashsec/,${program_below}"
  "picsec:picsec/,${program_below}"
  "s8253sec/parallel:s8253sec/parallel.h,cardio/,frontend/window.h,frontend/screen.h,platform/"
  "s8253sec:s8253sec/,${program_below}"
  "c051sec:c051sec/,${program_below}"
  "hwtest:hwtest/,cardio/,frontend/window.h,frontend/screen.h,platform/,boot/boot.h"
  "parburn:parburn/,cardio/,platform/,boot/boot.h"
  "cardburn:cardburn/,s8253sec/parallel.h,cardio/,frontend/window.h,frontend/screen.h,platform/,boot/boot.h"
  "tools:tools/,sim/,platform/"
  "fuzz:fuzz/,frontend/,cardio/,sim/,platform/,cardburn/,parburn/"
)

set(violations "")
set(claimed "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder})
    file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  else()
    file(GLOB files ${SOURCE_DIR}/${folder}.h ${SOURCE_DIR}/${folder}.cpp)
  endif()
  foreach(file ${files})
    if(file IN_LIST claimed)
      continue()
    endif()
    list(APPEND claimed ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      set(ok FALSE)
      foreach(prefix ${allowed})
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        list(APPEND violations "${shown} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that reach a layer above:\n  ${text}")
endif()
