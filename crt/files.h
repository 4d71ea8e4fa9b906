/* The runtime's open files as both environments keep them: each a stream over one of the
   environment's handles, chained in one list that the runtime walks to find the file a
   program hands it (a pointer it does not hold, or a closed file, is written to, flushed
   and closed as a no-op that fails) and to write everything out at the end. Opening a
   handle and giving it back are each environment's own: open(2) and close(2) on the PC,
   INT 21h on DOS. */
#ifndef CRT_FILES_H
#define CRT_FILES_H

#include "crt/stream.h"

struct DosFile {
  CrtStream stream; /* first, so that a stream's write finds its file */
  bool open;
  bool standard; /* standard output or error: written out at the end, never closed */
  DosFile* next;
};

/* Gives a file's handle back to the environment: false when that failed. */
typedef bool (*CrtCloseHandle)(DosFile* file);

struct CrtFiles {
  DosFile* first;
  CrtCloseHandle close_handle;
};

/* `file`, its stream opened, joins the end of the list, open. */
void crt_files_add(CrtFiles* files, DosFile* file);

/* `file` leaves the list (a file not in it: nothing happens). */
void crt_files_remove(CrtFiles* files, DosFile* file);

/* `file` if it is in the list, open or closed; else null. */
DosFile* crt_files_find(const CrtFiles* files, const DosFile* file);

/* `file` if it is in the list and open; else null. */
DosFile* crt_files_find_open(const CrtFiles* files, DosFile* file);

/* Writes out what is pending and closes the file, giving its handle back unless it is a
   standard one (which stays in the list, closed): false when the last write to it, or
   giving the handle back, failed. */
bool crt_files_close(const CrtFiles* files, DosFile* file);

#endif
