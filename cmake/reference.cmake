# The reference BLAS and LAPACK with 64-bit integers, linked statically.

find_library(VORN_REFERENCE_LAPACK liblapack64_pic.a REQUIRED)
find_library(VORN_REFERENCE_BLAS libblas64.a PATH_SUFFIXES blas64 REQUIRED)

add_library(vorn_reference INTERFACE)
target_link_libraries(vorn_reference INTERFACE
  vorn_stebz vorn_drivers ${VORN_REFERENCE_LAPACK} ${VORN_REFERENCE_BLAS} gfortran m)

# vorn_reference_copies(target routine... [RENAME old=new...])
#
# Links into `target` a copy of each reference LAPACK routine under the name reference_<routine>_. The copies
# of one call use each other, and for everything else whatever the library uses. RENAME redirects more symbols.
function(vorn_reference_copies target)
  cmake_parse_arguments(PARSE_ARGV 1 copies "" "" RENAME)
  foreach(routine IN LISTS copies_UNPARSED_ARGUMENTS)
    list(APPEND copies_RENAME ${routine}_=reference_${routine}_)
  endforeach()
  list(TRANSFORM copies_RENAME PREPEND --redefine-sym=)
  foreach(routine IN LISTS copies_UNPARSED_ARGUMENTS)
    vorn_reference_object(object ${routine} ${copies_RENAME})
    target_sources(${target} PRIVATE ${object})
  endforeach()
endfunction()

# vorn_reference_object(variable routine objcopy-option...)
#
# Takes one routine's object from the reference LAPACK, edits its symbols, and sets `variable` to its path.
function(vorn_reference_object variable routine)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/reference/${routine}.o)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/reference)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_AR} x ${VORN_REFERENCE_LAPACK} ${routine}.o
    COMMAND ${CMAKE_OBJCOPY} ${ARGN} ${routine}.o
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/reference
    DEPENDS ${VORN_REFERENCE_LAPACK})
  set(${variable} ${object} PARENT_SCOPE)
endfunction()

# xSTEBZ asks ILAENV only for the NBMIN that it passes to xLAEBZ. These copies ask src/lapack/eigen/laebz.cpp
# instead, and are linked ahead of the originals.
vorn_reference_object(sstebz sstebz --redefine-sym=ilaenv_=stebz_nbmin)
vorn_reference_object(dstebz dstebz --redefine-sym=ilaenv_=stebz_nbmin)
# xLAMCH is the library's own, but xLAMC3, which some reference routines call, shares its object. These copies
# hold xLAMC3 alone under its name, and are asked for from the start, so that the original object is never
# linked.
vorn_reference_object(slamc3 slamch --redefine-sym=slamch_=reference_slamch_)
vorn_reference_object(dlamc3 dlamch --redefine-sym=dlamch_=reference_dlamch_)
add_library(vorn_stebz STATIC ${sstebz} ${dstebz} ${slamc3} ${dlamc3})
set_target_properties(vorn_stebz PROPERTIES LINKER_LANGUAGE CXX)
target_link_options(vorn_reference INTERFACE LINKER:--undefined=slamc3_,--undefined=dlamc3_)

# vorn_driver_copy(variable prefix driver [routine...])
#
# Takes a copy of a reference driver under the name <prefix>_reference_<driver>, whose calls of each `routine`
# (with ? for its precision letter) go to <prefix>_<routine> instead, and sets `variable` to its object.
function(vorn_driver_copy variable prefix driver)
  string(SUBSTRING ${driver} 0 1 letter)
  set(options --redefine-sym=${driver}_=${prefix}_reference_${driver})
  foreach(routine IN LISTS ARGN)
    string(REPLACE "?" ${letter} routine ${routine})
    list(APPEND options --redefine-sym=${routine}_=${prefix}_${routine})
  endforeach()
  vorn_reference_object(object ${driver} ${options})
  set(${variable} ${object} PARENT_SCOPE)
endfunction()

# The drivers that the library mends around, each in a file of src/lapack that says how:
# - the real xGGEV and xGGEVX call src/lapack/eigen/ggev.cpp in place of xGGBAK and xLASCL;
# - xGELSS calls src/lapack/solve/least_squares.cpp in place of xGEMV and xCOPY, and xGELSD in place of xLALSD;
# - xGELS, xGELSX, xGELSY, xSBEVD and xHBEVD are called from there, and from src/lapack/eigen/sbevd.cpp,
#   as they are;
# - the dense eigenvalue and singular value drivers, the tridiagonal, packed, band and generalised ones, from
#   src/lapack/eigen/finite_data.cpp, and those of definite pencils from definite_pencils.cpp, as they are.
foreach(driver sggev dggev sggevx dggevx)
  vorn_driver_copy(object ggev ${driver} ?ggbak ?lascl)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver sgelss dgelss cgelss zgelss)
  vorn_driver_copy(object gelss ${driver} ?gemv ?copy)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver sgelsd dgelsd cgelsd zgelsd)
  vorn_driver_copy(object gelsd ${driver} ?lalsd)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver sgelsy dgelsy cgelsy zgelsy)
  vorn_driver_copy(object gelsy ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver sgels dgels cgels zgels sgelsx dgelsx cgelsx zgelsx)
  vorn_driver_copy(object gels ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver ssbevd dsbevd chbevd zhbevd)
  vorn_driver_copy(object sbevd ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver ssyev dsyev cheev zheev ssyevd dsyevd cheevd zheevd ssyevr dsyevr cheevr zheevr ssyevx dsyevx
    cheevx zheevx sstev dstev sstevd dstevd sstevx dstevx sstevr dstevr sgesvj dgesvj sgejsv dgejsv)
  vorn_driver_copy(object finite ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver cggev zggev cggevx zggevx cggesx zggesx sspev dspev chpev zhpev sspevd dspevd chpevd zhpevd
    sspevx dspevx chpevx zhpevx ssbev dsbev chbev zhbev ssbevx dsbevx chbevx zhbevx)
  vorn_driver_copy(object finite ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver ssygv dsygv chegv zhegv ssygvd dsygvd chegvd zhegvd ssygvx dsygvx chegvx zhegvx ssbgv dsbgv chbgv
    zhbgv ssbgvx dsbgvx chbgvx zhbgvx)
  vorn_driver_copy(object definite ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(stem gees geesx geev geevx gesvd gesdd gges gegv gegs)
  foreach(letter s d c z)
    vorn_driver_copy(object finite ${letter}${stem})
    list(APPEND driver_copies ${object})
  endforeach()
endforeach()
# The reference routines that the library mends around, each in the file of src/lapack that says how:
# - xSTEMR calls src/lapack/eigen/stemr.cpp in place of xLARRC and xLARRE;
# - xTPRFB calls src/lapack/qr/tprfb.cpp in place of xTRMM;
# - xSPTRF and xHPTRF call src/lapack/factor/sptrf.cpp in place of xSWAP;
# - xLAED0, ILAxLR and ILAxLC are called from src/lapack/eigen/laed0.cpp and src/lapack/qr/scans.cpp as they are.
foreach(driver_and_real sstemr:s dstemr:d cstemr:s zstemr:d)
  string(REPLACE ":" ";" pair ${driver_and_real})
  list(GET pair 0 driver)
  list(GET pair 1 real)
  vorn_driver_copy(object stemr ${driver} ${real}larrc ${real}larre)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver stprfb dtprfb ctprfb ztprfb)
  vorn_driver_copy(object tprfb ${driver} ?trmm)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver ssptrf dsptrf csptrf zsptrf chptrf zhptrf)
  vorn_driver_copy(object sptrf ${driver} ?swap)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver slaed0 dlaed0 claed0 zlaed0 ilaslr iladlr ilaclr ilazlr ilaslc iladlc ilaclc ilazlc)
  vorn_driver_copy(object checked ${driver})
  list(APPEND driver_copies ${object})
endforeach()
# More drivers and routines that the library mends around:
# - xTGSEN calls src/lapack/eigen/tgsen.cpp in place of xTGSYL, and the real xGGESX in place of xTGSEN;
# - xPBSTF, xSBGST, xHBGST, xSBGVD and xHBGVD are called from src/lapack/eigen/band_split.cpp as they are;
# - the real xGTSV is called from src/lapack/solve/empty.cpp as it is;
# - DSPOSV calls src/lapack/solve/empty.cpp in place of DLANSY;
# - xGEQRT3 is called from src/lapack/qr/geqrt3.cpp as it is.
foreach(driver stgsen dtgsen ctgsen ztgsen)
  vorn_driver_copy(object tgsen ${driver} ?tgsyl)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver sggesx dggesx)
  vorn_driver_copy(object ggesx ${driver} ?tgsen)
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver spbstf dpbstf cpbstf zpbstf ssbgst dsbgst chbgst zhbgst ssbgvd dsbgvd chbgvd zhbgvd)
  vorn_driver_copy(object split ${driver})
  list(APPEND driver_copies ${object})
endforeach()
foreach(driver sgtsv dgtsv)
  vorn_driver_copy(object empty ${driver})
  list(APPEND driver_copies ${object})
endforeach()
vorn_driver_copy(object empty dsposv ?lansy)
list(APPEND driver_copies ${object})
foreach(driver sgeqrt3 dgeqrt3 cgeqrt3 zgeqrt3)
  vorn_driver_copy(object empty ${driver})
  list(APPEND driver_copies ${object})
endforeach()
# The expert drivers of linear systems are called from src/lapack/solve/expert.cpp as they are.
foreach(stem gesvx gbsvx gtsvx posvx ppsvx pbsvx ptsvx sysvx spsvx)
  foreach(letter s d c z)
    vorn_driver_copy(object expert ${letter}${stem})
    list(APPEND driver_copies ${object})
  endforeach()
endforeach()
foreach(driver chesvx zhesvx chpsvx zhpsvx)
  vorn_driver_copy(object expert ${driver})
  list(APPEND driver_copies ${object})
endforeach()
# So are the estimators of the reciprocal condition number, from src/lapack/solve/condition.cpp.
foreach(stem gecon gbcon gtcon pocon ppcon pbcon ptcon sycon spcon trcon tpcon tbcon)
  foreach(letter s d c z)
    vorn_driver_copy(object estimate ${letter}${stem})
    list(APPEND driver_copies ${object})
  endforeach()
endforeach()
foreach(driver checon zhecon chpcon zhpcon)
  vorn_driver_copy(object estimate ${driver})
  list(APPEND driver_copies ${object})
endforeach()
add_library(vorn_drivers STATIC ${driver_copies})
set_target_properties(vorn_drivers PROPERTIES LINKER_LANGUAGE CXX)
