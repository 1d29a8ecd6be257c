// File systems whose calls go to another machine or to a server process:
// a status, open or read that the kernel's caches do not answer waits for a
// round trip, and another machine's writes reach this kernel unreported.
#pragma once

#include <cstdint>

namespace vmkwam {

// Whether a file system of type `type` (statfs's f_type) is one of them.
inline bool remoteFileSystem(uint32_t type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

}  // namespace vmkwam
