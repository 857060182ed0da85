// A door's own calls where its files are, and the share's state: whether a
// directory is shared by other machines (door_files_shared), calls made in
// the kit's file process on a share (door_file_call, also begun beside the
// next calls), and the hook called when a share stops answering. Every
// failure sets `last_error` as well as errno, as the shared files' calls do.
#include <tessaline/shared_file.h>

#include <cerrno>

#include "kit/base/control.h"
#include "kit/kernel/shared_file.h"
#include "kit/platform/file_worker.h"

namespace tessaline::detail {

extern "C" TESSALINE_API bool door_files_shared(const char* dir) {
    return fworker_dir_shared(dir);
}

extern "C" TESSALINE_API int door_file_call(int (*call)(const void*, size_t, void*, size_t), const void* in,
                                            size_t in_size, void* out, size_t out_size) {
    if (call == nullptr) return refuse(-1, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    int result = fworker_call(call, in, in_size, out, out_size);
    if (result < 0 && fworker_hung()) return refuse(-1, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    return result;
}

extern "C" TESSALINE_API int door_file_call_begin(int (*call)(const void*, size_t, void*, size_t), const void* in,
                                                  size_t in_size, size_t out_size) {
    if (call == nullptr) return refuse(-1, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
    int number = fworker_call_begin(call, in, in_size, out_size);
    if (number >= 0) return number;
    if (fworker_hung()) return refuse(-1, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    return refuse(-1, DOOR_ERROR_NO_MEMORY, EAGAIN);
}

extern "C" TESSALINE_API int door_file_call_end(int call, void* out, size_t out_size) {
    int result = -1;
    if (fworker_call_end(call, out, out_size, &result)) return result;
    if (fworker_hung()) return refuse(-1, DOOR_ERROR_FILE_HUNG, ETIMEDOUT);
    return refuse(-1, DOOR_ERROR_BAD_ARGUMENT, EINVAL);
}

extern "C" TESSALINE_API void door_set_unreachable_hook(void (*hook)(void)) {
    fworker_set_hung_hook(hook);
}

}  // namespace tessaline::detail
