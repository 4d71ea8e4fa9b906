// The runtime's list of open files, in the order they were opened.
#include "crt/files.h"

// A file already in the list must not be added again: its cleared link would drop those after it,
// then point to itself.
void crt_files_add(CrtFiles* files, DosFile* file) {
  file->open = true;
  file->next = nullptr;
  DosFile** link = &files->first;
  while (*link != nullptr) link = &(*link)->next;
  *link = file;
}

void crt_files_remove(CrtFiles* files, DosFile* file) {
  for (DosFile** link = &files->first; *link != nullptr; link = &(*link)->next) {
    if (*link == file) {
      *link = file->next;
      file->next = nullptr;
      return;
    }
  }
}

DosFile* crt_files_find(const CrtFiles* files, const DosFile* file) {
  for (DosFile* f = files->first; f != nullptr; f = f->next) {
    // Only addresses are compared, so a pointer the list does not hold is never dereferenced.
    if (f == file) return f;
  }
  return nullptr;
}

DosFile* crt_files_find_open(const CrtFiles* files, DosFile* file) {
  DosFile* f = crt_files_find(files, file);
  return f != nullptr && f->open ? f : nullptr;
}

bool crt_files_close(const CrtFiles* files, DosFile* file) {
  bool ok = crt_stream_flush(&file->stream) == 0;
  file->open = false;
  // The call stands left of && so that a failed flush still gives the handle back.
  if (!file->standard) ok = files->close_handle(file) && ok;
  return ok;
}
