// What a file system's type (statfs's f_type) tells of where its files
// live: on a server, or in this machine's kernel. A type in neither list
// is told nothing of; each caller decides what that means for it.
#pragma once

#include <linux/magic.h>

#include <cstdint>

namespace llfs {

// File systems whose calls go to another machine or to a server process:
// a status, open or read that the kernel's caches do not answer waits for a
// round trip, and another machine's writes reach this kernel unreported.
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

// File systems this machine's kernel keeps itself, the disks and memory
// file systems: their files' times come from this machine's clock.
inline bool localKernelFileSystem(uint32_t type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // and ext2, ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace llfs
