/*
 * Maps an errno value to a fixed Chinese message through one switch; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "shared/os_error_text.h"

#include <cerrno>

namespace scrivane {

std::optional<std::string_view> os_error_text(int err) {
  switch (err) {
    case EISDIR: return "这是一个文件夹，不是文件，请改选一个文件";
    case ENOTDIR: return "路径中有一段不是文件夹，请重新选择位置";
    case ENOENT: return "文件或文件夹不存在，请确认它没有被移动或删除，再重新选择";
    case EACCES:
    case EPERM: return "没有访问权限，请换一个有读写权限的位置，或检查文件的权限";
    case EEXIST: return "同名的文件或文件夹已经存在，请换个名字或位置";
    case EROFS: return "所在的磁盘是只读的，请换一个可写的位置";
    case ENAMETOOLONG: return "文件名或路径太长，请缩短后重试";
    case EBUSY:
    case ETXTBSY: return "文件正被其他程序占用，请关闭占用它的程序后重试";
    case EMFILE:
    case ENFILE: return "同时打开的文件太多，请稍后重试";
    case EXDEV: return "不能跨磁盘移动，请选同一磁盘上的位置";
    case ENOTEMPTY: return "文件夹不是空的，请先清空或换一个位置";
    case ELOOP: return "路径中的链接形成了循环，请重新选择位置";
    // The caller has to supply its own wording for these numbers.
    default: return std::nullopt;
  }
}

}  // namespace scrivane
