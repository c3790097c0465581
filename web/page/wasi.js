// The few WASI (preview 1) calls the page's module makes, served from the
// page: one read-only folder, "/picture", that holds the file being read,
// from the page's memory; standard output and error go to the console.
//
// Every call takes a fresh view of the module's memory, which may have grown
// (and so moved to a new buffer) since the last one.

const SUCCESS = 0;
const EACCES = 2;
const EBADF = 8;
const EINVAL = 28;
const ENOENT = 44;
const ENOTDIR = 54;

const FILETYPE_CHARACTER_DEVICE = 2;
const FILETYPE_DIRECTORY = 3;
const FILETYPE_REGULAR_FILE = 4;

const OFLAGS_CREAT = 1;
const OFLAGS_DIRECTORY = 2;
const OFLAGS_EXCL = 4;
const OFLAGS_TRUNC = 8;

const FOLDER_FD = 3;
export const FOLDER = '/picture';
const ALL_RIGHTS = 0xffffffffffffffffn;

// Thrown by proc_exit: the module stopped (abort() ends in it too).
export class ModuleExit extends Error {
  constructor(code) {
    super(`the module stopped with status ${code}`);
    this.code = code;
  }
}

export class WasiHost {
  #memory = null;
  #file = null; // { name, bytes }
  #open = new Map(); // fd -> { position }
  #nextFd = FOLDER_FD + 1;
  #lines = { 1: '', 2: '' };

  // The module's memory, once it is instantiated.
  bind(memory) {
    this.#memory = memory;
  }

  // The one file of the folder, named `name`, with these bytes; null for none.
  setFile(name, bytes) {
    this.#file = name === null ? null : { name, bytes };
    this.#open.clear();
  }

  imports() {
    const view = () => new DataView(this.#memory.buffer);
    const bytes = () => new Uint8Array(this.#memory.buffer);
    const text = (ptr, len) => new TextDecoder().decode(bytes().subarray(ptr, ptr + len));
    const file = (fd) => (this.#open.has(fd) ? this.#open.get(fd) : null);
    const iovecs = (iovs, count) => {
      const v = view();
      const list = [];
      for (let i = 0; i < count; i++) list.push([v.getUint32(iovs + 8 * i, true), v.getUint32(iovs + 8 * i + 4, true)]);
      return list;
    };
    return {
      wasi_snapshot_preview1: {
        fd_prestat_get: (fd, out) => {
          if (fd !== FOLDER_FD) return EBADF;
          const v = view();
          v.setUint8(out, 0); // a directory
          v.setUint32(out + 4, new TextEncoder().encode(FOLDER).length, true);
          return SUCCESS;
        },
        fd_prestat_dir_name: (fd, ptr, len) => {
          if (fd !== FOLDER_FD) return EBADF;
          const name = new TextEncoder().encode(FOLDER);
          if (len < name.length) return EINVAL;
          bytes().set(name, ptr);
          return SUCCESS;
        },
        path_open: (dirFd, _dirFlags, path, pathLen, oflags, _rights, _inheriting, _fdFlags, fdOut) => {
          if (dirFd !== FOLDER_FD) return EBADF;
          const name = text(path, pathLen);
          if (this.#file === null || name !== this.#file.name) return oflags & OFLAGS_CREAT ? EACCES : ENOENT;
          if (oflags & OFLAGS_DIRECTORY) return ENOTDIR;
          if (oflags & (OFLAGS_CREAT | OFLAGS_EXCL | OFLAGS_TRUNC)) return EACCES;
          const fd = this.#nextFd++;
          this.#open.set(fd, { position: 0 });
          view().setUint32(fdOut, fd, true);
          return SUCCESS;
        },
        fd_read: (fd, iovs, count, readOut) => {
          const f = file(fd);
          if (f === null) return EBADF;
          const source = this.#file.bytes;
          let read = 0;
          for (const [ptr, len] of iovecs(iovs, count)) {
            const n = Math.max(0, Math.min(len, source.length - f.position));
            bytes().set(source.subarray(f.position, f.position + n), ptr);
            f.position += n;
            read += n;
            if (n < len) break;
          }
          view().setUint32(readOut, read, true);
          return SUCCESS;
        },
        fd_seek: (fd, offset, whence, positionOut) => {
          const f = file(fd);
          if (f === null) return EBADF;
          const base = [0, f.position, this.#file.bytes.length][whence];
          if (base === undefined) return EINVAL;
          const position = BigInt(base) + offset;
          if (position < 0n) return EINVAL;
          f.position = Number(position);
          view().setBigUint64(positionOut, position, true);
          return SUCCESS;
        },
        fd_close: (fd) => (this.#open.delete(fd) ? SUCCESS : EBADF),
        fd_fdstat_get: (fd, out) => {
          const type =
            fd <= 2 ? FILETYPE_CHARACTER_DEVICE : fd === FOLDER_FD ? FILETYPE_DIRECTORY : file(fd) ? FILETYPE_REGULAR_FILE : 0;
          if (type === 0) return EBADF;
          const v = view();
          v.setUint8(out, type);
          v.setUint16(out + 2, 0, true);
          v.setBigUint64(out + 8, ALL_RIGHTS, true);
          v.setBigUint64(out + 16, ALL_RIGHTS, true);
          return SUCCESS;
        },
        fd_fdstat_set_flags: () => SUCCESS,
        fd_write: (fd, iovs, count, writtenOut) => {
          if (fd !== 1 && fd !== 2) return EBADF;
          let written = 0;
          for (const [ptr, len] of iovecs(iovs, count)) {
            this.#lines[fd] += text(ptr, len);
            written += len;
          }
          const lines = this.#lines[fd].split('\n');
          this.#lines[fd] = lines.pop();
          for (const line of lines) (fd === 1 ? console.log : console.warn)(line);
          view().setUint32(writtenOut, written, true);
          return SUCCESS;
        },
        proc_exit: (code) => {
          throw new ModuleExit(code);
        },
      },
    };
  }
}
