# Tests of the video card and the built-in video BIOS.
lightning_add_test(video_card_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_card_test.cpp LIBS pc)
lightning_add_test(video_bios_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_bios_test.cpp LIBS pc)
