# The training runs of the profile-guided build: an instrumented brimox merges a few typical jobs, and the counts
# its runs leave in the profile directory tell the compiler which ways through the program are the common ones.
#
#   cmake -DPROGRAM=<instrumented brimox> -DPROFILE_DIR=<profile directory> -DJOB_DIR=<scratch directory>
#         -DEXAMPLES=<the examples folder> -P train.cmake
#
# The jobs: the bundled example (section layout, wildcard keys, comments, an optional reference, a tab stop);
# a list in the free layout (named fields, continued values, empty ones) merged whole with letters and messages
# on files of their own, then on one shared file, then for 64 exact keys, then with a copy file and form feeds;
# the same persons written as other programs write them ("name= value", addresses of two lines) merged whole;
# and the same persons in the section layout; then the Linux command line's runs. The data are made from the person's number alone, so every
# training is the same.
cmake_minimum_required(VERSION 3.20)

foreach(name PROGRAM PROFILE_DIR JOB_DIR EXAMPLES)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "train.cmake: -D${name}=... is needed")
  endif()
endforeach()

# Counts from an earlier program would be merged with this one's (or refused as not matching it).
file(REMOVE_RECURSE "${PROFILE_DIR}" "${JOB_DIR}")
file(MAKE_DIRECTORY "${PROFILE_DIR}" "${JOB_DIR}")
file(WRITE "${JOB_DIR}/enter" "\n")

set(PERSONS 3000)
set(titles "Mr." "Ms." "Mx." "Dr." "Prof.")
set(firsts Ada Sam Tom Lena Omar Ines Yuki Petra Kofi Maya Ivan Noor Hugo Aino Ravi Zoe)
set(lasts Byron Okafor Reyes Lindqvist Haddad Moreau Tanaka Novak Mensah Castillo Petrov Rahman Fischer
          Virtanen Iyer Laurent)
set(streets "Harbour Lane" "Mill Street" "Quay Road" "Station Avenue" "Orchard Close" "High Street")
set(places "Lighthouse Point" "Eastwick" "Northam" "Upper Vale" "Saltmarsh" "Kingsferry")
set(towns "Port Elin" "Westbury" "Carrow Bay" "Ashford Cross" "Dunmore" "Redhaven")
set(items "the brass telescope" "the chart set" "our autumn catalogue" "a ship in a bottle" "the tide tables")
set(managers "Carol White" "Dev Patel" "Anna Berg" "Luis Ortega" "Mei Chen")

# The element of the list at the person's number times the step, wrapped around.
macro(pick out list step)
  list(LENGTH ${list} _count)
  math(EXPR _at "(${i} * ${step}) % ${_count}")
  list(GET ${list} ${_at} ${out})
endmacro()

set(free "\\/ ${PERSONS} persons in the free layout\n")
set(sections ".tagname.\nIDCode =\ntitle = Mx.\nfirst =\nlast =\naddress =\nitem = our autumn catalogue\n")
string(APPEND sections "days = 5\nmanager =\nsince = 2024\n.tagfill.\n")
set(packed "")
set(wanted "")
foreach(i RANGE 1 ${PERSONS})
  math(EXPR number "1000000 + ${i}")
  set(id "C${number}")
  pick(title titles 3)
  pick(first firsts 7)
  pick(last lasts 5)
  pick(street streets 11)
  pick(place places 13)
  pick(town towns 17)
  pick(item items 19)
  pick(manager managers 23)
  math(EXPR house "1 + ${i} % 97")
  math(EXPR days "2 + ${i} % 9")
  math(EXPR since "1990 + ${i} % 35")
  math(EXPR form "${i} % 4")
  # A value is continued with "\" at the line's end, and for every third person with "\ " (a blank after it),
  # as lists written by hand have both.
  math(EXPR blank_after "${i} % 3")
  if(blank_after EQUAL 0)
    set(continued "\\ \n    ")
  else()
    set(continued "\\\n    ")
  endif()
  set(address "${house} ${street}")
  if(NOT form EQUAL 0)
    string(APPEND address "${continued}${place}")
  endif()
  string(APPEND address "${continued}${town}")
  if(form EQUAL 0)
    set(manager "")
  endif()
  string(APPEND free "IDCode = ${id}\ntitle = ${title}\nfirst = ${first}\nlast = ${last}\naddress = ${address}\n"
         "item = ${item}\ndays = ${days}\nmanager = ${manager}\nsince = ${since}\n==\n")
  string(APPEND packed "IDCode= ${id}\ntitle= ${title}\nfirst= ${first}\nlast= ${last}\n"
         "address= ${house} ${street}${continued}${town}\nitem= ${item}\ndays= ${days}\nmanager= ${manager}\n"
         "since= ${since}\n==\n")
  string(APPEND sections "= ${id}\n= ${title}\n= ${first}\n= ${last}\n= ${address}\n= ${item}\n= ${days}\n"
         "= ${manager}\n= ${since}\n==\n")
  math(EXPR every "${i} % 40")
  if(every EQUAL 0)
    list(APPEND wanted "${id}")
  endif()
endforeach()
list(SUBLIST wanted 0 64 wanted)
list(JOIN wanted "\n" wanted)
file(WRITE "${JOB_DIR}/people.dat" "${free}")
file(WRITE "${JOB_DIR}/sections.dat" "${sections}")
file(WRITE "${JOB_DIR}/packed.dat" "${packed}")
file(WRITE "${JOB_DIR}/packed.txt" ".pick. packed.dat IDCode\n*\n")
file(WRITE "${JOB_DIR}/search.txt" ".pick. people.dat IDCode\n*\n")
file(WRITE "${JOB_DIR}/wanted.txt" ".pick. people.dat IDCode\n${wanted}\n")
file(WRITE "${JOB_DIR}/letter.txt" [=[
Harbour Chandlery
14 Quay Road, Carrow Bay

    <title> <first> <last>
    <address>

Your order <IDCode>

Dear <first>,

We have packed <item> for you today; the carrier
expects to bring it within <days> working days.
If <manager?> is away, any of us can answer questions.

You have shopped with us since <since>, so a small gift
travels with the parcel.  Keep this note: our staff will
ask for the number <IDCode> if you call about the order.

With best wishes,

    the Harbour Chandlery team
]=])

# One run of the program in the directory, ENTER on its standard input; a run that fails stops the build.
function(train dir out err)
  execute_process(COMMAND "${PROGRAM}" ${ARGN}
    WORKING_DIRECTORY "${dir}" INPUT_FILE "${JOB_DIR}/enter" OUTPUT_FILE "${JOB_DIR}/${out}"
    ERROR_FILE "${JOB_DIR}/${err}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ "${JOB_DIR}/${err}" messages)
    message(FATAL_ERROR "training run '${ARGN}' in ${dir} ended with ${status}:\n${messages}")
  endif()
endfunction()

train("${EXAMPLES}" example.out example.err letter.txt search.txt)
train("${JOB_DIR}" free.out free.err letter.txt search.txt)
train("${JOB_DIR}" shared.out shared.out letter.txt search.txt)
train("${JOB_DIR}" wanted.out wanted.err letter.txt wanted.txt)
train("${JOB_DIR}" packed.out packed.err letter.txt packed.txt)
train("${JOB_DIR}" copy.out copy.err letter.txt search.txt /out=copy.txt /ff)
train("${JOB_DIR}" sections.out sections.err letter.txt /pickfile- /datafile=sections.dat "/to=*")
# The Linux command line: every person, then the search file's keys and a copy file.
train("${JOB_DIR}" linux.out linux.err --data=people.dat letter.txt)
train("${JOB_DIR}" linux_copy.out linux_copy.err -o linux_copy.txt letter.txt wanted.txt)
