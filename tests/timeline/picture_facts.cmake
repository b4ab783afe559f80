# Checks facts of a picture that forkjoin-timeline drew (SVG), and stops at the first that does
# not hold:
#
#   include(picture_facts.cmake) and check_picture(<file.svg>)
#
# and of pictures together, whose colours keep their meanings from one to the next, so that a
# site's colour is the colour of a phase that only another picture draws:
#
#   check_pictures(<file.svg>...)
#
# The facts:
# - no phase of a lane (a rectangle with a title) is drawn after one that it holds: what ran
#   inside something is drawn over it, never under it. A phase holds another that lies between
#   its left and right edges where it is wider, or as wide and taller around it; a span that fills
#   the one that holds it, as a pixel-wide one may, is as large. A phase a pixel wide is held by
#   none: it may be drawn wider than it lasted, into the pixel of the next;
# - a colour keeps one meaning: no member's colour in an iteration strip is the colour of a phase
#   in a lane; no site's colour in the run's time line or its table by site is the colour of a
#   phase; the members' colours are greys and no site's is, so that a site has a member's colour
#   in a strip of no team.
#
# The renderer writes each rectangle on a line of its own, coordinates first, and a part of the
# picture in a group that starts with its heading, which lets this script read them one by one.
cmake_minimum_required(VERSION 3.25)

# A coordinate of the picture, which has one decimal at most, in whole tenths of a pixel.
function(picture_tenths number var)
  if(NOT number MATCHES "^([0-9]+)(\\.([0-9]))?$")
    message(FATAL_ERROR "${picture}: ${number} is not a coordinate of the picture")
  endif()
  set(digit 0)
  if(CMAKE_MATCH_3)
    set(digit ${CMAKE_MATCH_3})
  endif()
  math(EXPR result "${CMAKE_MATCH_1} * 10 + ${digit}")
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# A strip's stretches are titled with their iterations and member.
set(picture_member_title "^iterations [0-9]+ to [0-9]+: T[0-9]+$")

# <var>_phases, <var>_members and <var>_sites: the colours, each once, of a picture's phases in
# its lanes (rectangles with a title), of the members in its strips, and of the sites in its
# parts by site (the rectangles of the groups that start with their headings).
function(picture_colours picture var)
  file(STRINGS "${picture}" lines
    REGEX "^(</g>$|<rect |<text [^>]*font-weight=\"bold\">([^<]*: its regions|Where the time went),? by site)")
  set(in_sites OFF)
  set(headings 0)
  foreach(kind phases members sites)
    set(${kind} "")
  endforeach()
  foreach(line IN LISTS lines)
    if(line MATCHES "^<text ")
      set(in_sites ON)
      math(EXPR headings "${headings} + 1")
    elseif(line STREQUAL "</g>")
      set(in_sites OFF)
    elseif(line MATCHES " fill=\"([^\"]*)\"")
      set(fill "${CMAKE_MATCH_1}")
      if(in_sites)
        list(APPEND sites "${fill}")
      elseif(line MATCHES "><title>([^<]*)<")
        if(CMAKE_MATCH_1 MATCHES "${picture_member_title}")
          list(APPEND members "${fill}")
        else()
          list(APPEND phases "${fill}")
        endif()
      endif()
    endif()
  endforeach()
  if(headings GREATER 0 AND NOT sites)
    message(FATAL_ERROR "${picture} has parts by site, but no site's colour in them")
  endif()
  foreach(kind phases members sites)
    list(REMOVE_DUPLICATES ${kind})
    set(${var}_${kind} "${${kind}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Whether a colour is a grey: #RRGGBB of three equal parts.
function(picture_grey colour var)
  set(${var} OFF PARENT_SCOPE)
  if(colour MATCHES "^#(..)(..)(..)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2 AND
     CMAKE_MATCH_2 STREQUAL CMAKE_MATCH_3)
    set(${var} ON PARENT_SCOPE)
  endif()
endfunction()

# Stops at the first of the colours of members and sites that has another meaning in <where>.
function(check_colours where phases members sites)
  foreach(colour IN LISTS members)
    if(colour IN_LIST phases)
      message(FATAL_ERROR "${where}: ${colour} is a member's colour in an iteration strip and "
        "a phase's in a lane")
    endif()
    picture_grey("${colour}" grey)
    if(NOT grey)
      message(FATAL_ERROR "${where}: ${colour}, a member's colour in an iteration strip, is "
        "not a grey")
    endif()
  endforeach()
  foreach(colour IN LISTS sites)
    if(colour IN_LIST phases)
      message(FATAL_ERROR "${where}: ${colour} is a site's colour and a phase's in a lane")
    endif()
    picture_grey("${colour}" grey)
    if(grey)
      message(FATAL_ERROR "${where}: ${colour}, a site's colour, is a grey, which a member in "
        "an iteration strip may have")
    endif()
  endforeach()
endfunction()

function(check_picture picture)
  file(STRINGS "${picture}" rects REGEX "^<rect [^>]*><title>")
  # Each phase is kept under the pixel of its left edge in its row (its vertical middle, as a
  # lane's phases are centred on it), so that only those that may lie under the next are
  # compared with it: a picture has thousands.
  set(drawn 0)
  foreach(rect IN LISTS rects)
    if(NOT rect MATCHES "^<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" fill=\"[^\"]*\"[^>]*><title>([^<]*)<")
      continue()
    endif()
    set(title "${CMAKE_MATCH_5}")
    picture_tenths(${CMAKE_MATCH_1} left)
    picture_tenths(${CMAKE_MATCH_2} top)
    picture_tenths(${CMAKE_MATCH_3} width)
    picture_tenths(${CMAKE_MATCH_4} height)
    if(title MATCHES "${picture_member_title}")
      continue()
    endif()
    math(EXPR right "${left} + ${width}")
    math(EXPR bottom "${top} + ${height}")
    math(EXPR row "${top} * 2 + ${height}")
    math(EXPR first "${left} / 10")
    math(EXPR last "${right} / 10")
    foreach(pixel RANGE ${first} ${last})
      foreach(earlier IN LISTS under.${row}.${pixel})
        math(EXPR earlier_width "${${earlier}.right} - ${${earlier}.left}")
        math(EXPR earlier_height "${${earlier}.bottom} - ${${earlier}.top}")
        if(${earlier}.left GREATER_EQUAL left AND ${earlier}.right LESS_EQUAL right AND
           (width GREATER earlier_width OR
            (${earlier}.top GREATER_EQUAL top AND ${earlier}.bottom LESS_EQUAL bottom AND
             height GREATER earlier_height)))
          message(FATAL_ERROR "${picture}: \"${title}\" holds \"${${earlier}.title}\", but is "
            "drawn over it")
        endif()
      endforeach()
    endforeach()
    math(EXPR drawn "${drawn} + 1")
    foreach(field left right top bottom title)
      set(${drawn}.${field} "${${field}}")
    endforeach()
    if(width GREATER 10)
      list(APPEND under.${row}.${first} ${drawn})
    endif()
  endforeach()
  if(drawn EQUAL 0)
    message(FATAL_ERROR "${picture} has no phase with a title")
  endif()
  picture_colours("${picture}" colours)
  check_colours("${picture}" "${colours_phases}" "${colours_members}" "${colours_sites}")
endfunction()

function(check_pictures)
  foreach(kind phases members sites)
    set(${kind} "")
  endforeach()
  foreach(picture IN LISTS ARGN)
    picture_colours("${picture}" colours)
    foreach(kind phases members sites)
      list(APPEND ${kind} ${colours_${kind}})
    endforeach()
  endforeach()
  foreach(kind phases members sites)
    list(REMOVE_DUPLICATES ${kind})
  endforeach()
  list(LENGTH ARGN count)
  check_colours("${count} pictures together" "${phases}" "${members}" "${sites}")
endfunction()
