# Sources of the video card and the built-in video BIOS.
target_sources(pc PRIVATE
  video_card.cpp
  video_bios.cpp
)
