/* The demo's run: start-up with its log, the display set-up, the frame loop and the
   teardown. The environment's start-up calls it and ends the process with its result. */
#ifndef DEMO_RUN_H
#define DEMO_RUN_H

int demo_main(void);

#endif
