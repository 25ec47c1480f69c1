# Static libraries are archived under a temporary name and moved into place once complete.
# Written at the target's own name, an archive left part-way by a build that failed, was
# interrupted or was killed is newer than its objects, and Ninja takes it for up to date when its
# log still holds an earlier build of it from the same objects (the archive was removed and made
# again): every later link then fails with it until it is removed by hand.
foreach(lang IN ITEMS C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE
      "rm -f <TARGET>.part && <CMAKE_AR> qc <TARGET>.part <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q <TARGET>.part <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> <TARGET>.part && mv -f <TARGET>.part <TARGET>")
endforeach()
