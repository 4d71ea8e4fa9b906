// The demo's run: writes the three-line log, brings up the 320x240x16 linear mode, shows
// bolt frames until a key waits, then says goodbye on the text screen and gives back the
// display and the frames.
#include "demo/run.h"

#include <math.h>
#include <string.h>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "dos/dos.h"
#include "vbe/vbe.h"

// What one run holds from start-up to teardown.
struct DemoRun {
  DosFile* log;
  int32_t mode;
  void* frame_buffer;
  WorkFrame* work;
  ScreenFrame* screen;
};

static DemoRun demo_run;

static const uint32_t kDemoSeed = 953;
static const uint16_t kNoMode = 0xFFFF;
static const uint16_t kTextMode = 0x03;

// Text mode 3 back, the display module closed, then the WorkFrame and the ScreenFrame
// released, those that were allocated.
static void demo_give_back(void) {
  vbe_set_mode(kTextMode, 0, 1);
  vbe_close();
  if (demo_run.work) dos_free(demo_run.work);
  if (demo_run.screen) dos_free(demo_run.screen);
  demo_run.work = 0;
  demo_run.screen = 0;
}

// Ends a run that failed once the mode was set. The message comes after text mode is back,
// so that it is seen on the text screen.
static int demo_fail_in_mode(const char* message) {
  demo_give_back();
  dos_fprintf(dos_stderr(), "%s\n", message);
  return 1;
}

static int demo_start(void) {
  demo_seed(kDemoSeed);

  demo_run.log = dos_fopen("log.txt", "w");
  if (!demo_run.log) {
    /* The reason names the file: "Cannot create log.txt: Permission denied". */
    dos_fprintf(dos_stderr(), "Cannot create %s\n", dos_last_error());
    return 1;
  }
  dos_fprintf(demo_run.log, "Logueando...\n");
  dos_fflush(demo_run.log);
  dos_fprintf(demo_run.log, "sqrt1 %f..\n", sqrt(10.0));
  dos_fflush(demo_run.log);

  vbe_open();
  demo_run.mode = (int16_t)vbe_find_mode(320, 240, 16);
  if (demo_run.mode == (int16_t)kNoMode) {
    dos_printf("Mode not found\n");
    vbe_close();
    return 1;
  }
  if (!vbe_mode_has_lfb((uint16_t)demo_run.mode)) {
    dos_printf("Mode has no Linear Frame Buffer\n");
    vbe_close();
    return 1;
  }
  if (!vbe_set_mode((uint16_t)demo_run.mode, 1, 1)) {
    return demo_fail_in_mode("Mode could not be set");
  }

  // The mapping spans the display memory the BIOS reports: a frame must fit in it.
  uint32_t linear = vbe_map_frame_buffer((uint16_t)demo_run.mode);
  if (linear == 0 || vbe_total_memory() < (uint32_t)kScreenFrameBytes) {
    return demo_fail_in_mode("Frame buffer not mapped");
  }
  demo_run.frame_buffer = dos_flat(linear);
  memset(demo_run.frame_buffer, 0, kScreenFrameBytes);

  demo_run.work = (WorkFrame*)dos_malloc(sizeof(WorkFrame));
  if (!demo_run.work) return demo_fail_in_mode("Not enough memory for the frames");
  dos_fprintf(demo_run.log, "Posicion del buffer32 al principio %p =\n", (void*)demo_run.work);
  dos_fflush(demo_run.log);

  demo_run.screen = (ScreenFrame*)dos_malloc(sizeof(ScreenFrame));
  if (!demo_run.screen) return demo_fail_in_mode("Not enough memory for the frames");
  return 0;
}

static void demo_loop(void) {
  for (;;) {
    memset(demo_run.work, 0, sizeof(WorkFrame));
    if (dos_kbhit()) break;  // the key stays waiting
    BoltParams params = render_bolt_frame(demo_run.work);
    pack_rgb565(demo_run.work, demo_run.screen);
    present_frame(demo_run.screen, demo_run.frame_buffer);
    dos_delay((uint32_t)params.wait_ms);
  }
}

static void demo_stop(void) {
  // Stays in the line-buffered standard output, so it reaches the text screen as the
  // program ends, after text mode is back.
  dos_printf("Dedicado a Tobrel por supuesto!!!!!!!!");
  demo_give_back();
}

int demo_main(void) {
  memset(&demo_run, 0, sizeof demo_run);
  int failed = demo_start();
  if (failed) return failed;
  demo_loop();
  demo_stop();
  return 0;
}
