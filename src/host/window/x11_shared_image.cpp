/*
 * Finds out whether an SDL window can take shared-memory pictures, makes such an image and tells
 * when its pixels may be drawn over again. A caller takes the display and visual from
 * SharedImageWindow, holds a CatchErrors while it calls Make, and later pairs each Put with a
 * WaitUntilRead before touching the pixels again. The serial that Put stores links those two.
 */
#include "host/window/x11_shared_image.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>

namespace host {

namespace {

// Xlib gives an error handler no pointer of the caller's, so one count serves every CatchErrors,
// and each new one sets it back to 0.
int caughtErrors = 0;
int CatchError(Display*, XErrorEvent*) {
  ++caughtErrors;
  return 0;
}

}  // namespace

std::optional<X11Window> SharedImageWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return std::nullopt;
  Display* dpy = info.info.x11.display;
  if (XShmQueryExtension(dpy) == 0) return std::nullopt;
  XWindowAttributes wa{};
  if (XGetWindowAttributes(dpy, info.info.x11.window, &wa) == 0 || wa.depth != 24 ||
      wa.visual->red_mask != 0xFF0000 || wa.visual->green_mask != 0xFF00 ||
      wa.visual->blue_mask != 0xFF)
    return std::nullopt;
  return X11Window{dpy, info.info.x11.window, wa.visual};
}

CatchErrors::CatchErrors(Display* dpy) : dpy_(dpy) {
  // Errors of requests sent earlier still belong to the old handler, so they are drawn in before
  // the switch.
  XSync(dpy_, False);
  caughtErrors = 0;
  old_ = XSetErrorHandler(CatchError);
}

CatchErrors::~CatchErrors() {
  XSync(dpy_, False);
  XSetErrorHandler(old_);
}

bool CatchErrors::Failed() {
  XSync(dpy_, False);
  return caughtErrors != 0;
}

bool SharedImage::Make(Display* dpy, Visual* visual, int w, int h, CatchErrors& catching) {
  Free(dpy);
  // The image keeps a pointer to shm, so this struct must not move while the image lives.
  XImage* made = XShmCreateImage(dpy, visual, 24, ZPixmap, nullptr, &shm, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h));
  if (made == nullptr) return false;
  const std::uint32_t probe = 1;
  const bool littleEndian = *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
  if (made->bits_per_pixel != 32 || (made->byte_order == LSBFirst) != littleEndian) {
    XDestroyImage(made);
    return false;
  }
  const std::size_t bytes =
      static_cast<std::size_t>(made->bytes_per_line) * static_cast<std::size_t>(h);
  shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm.shmid < 0) {
    XDestroyImage(made);
    return false;
  }
  shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(made);
    return false;
  }
  made->data = shm.shmaddr;
  shm.readOnly = False;
  // XShmAttach only queues a request; a refusal arrives later as an error, which Failed waits for.
  // That wait also has the server attached before the segment is marked for removal. An error
  // counted earlier under the same `catching` fails this too.
  const bool attached = XShmAttach(dpy, &shm) != 0 && !catching.Failed();
  // Marked for removal now: it goes when both sides have let go of it.
  shmctl(shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(shm.shmaddr);
    made->data = nullptr;
    XDestroyImage(made);
    return false;
  }
  image = made;
  serial = 0;
  return true;
}

void SharedImage::Free(Display* dpy) {
  if (image == nullptr) return;
  XShmDetach(dpy, &shm);
  XSync(dpy, False);
  shmdt(shm.shmaddr);
  image->data = nullptr;  // the shared memory, not the image's own
  XDestroyImage(image);
  image = nullptr;
  serial = 0;
}

void SharedImage::Put(Display* dpy, Drawable drawable, GC gc, int x, int y, int w, int h) {
  // Taken before the call, since this is the number the put is about to get.
  serial = NextRequest(dpy);
  XShmPutImage(dpy, drawable, gc, image, x, y, x, y, static_cast<unsigned>(w),
               static_cast<unsigned>(h), True);
}

void SharedImage::WaitUntilRead(Display* dpy) {
  if (serial == 0 || LastKnownRequestProcessed(dpy) >= serial) return;
  // The server's word may have come without being read yet: read what is
  // there (the window's event loop gets those events as ever), and wait
  // only if it has not come.
  XEventsQueued(dpy, QueuedAfterReading);
  // With serial 500 and only 498 known as processed, the put is still pending, and XSync blocks
  // until the server has passed it.
  if (LastKnownRequestProcessed(dpy) < serial) XSync(dpy, False);
}

}  // namespace host
