"""What the scripted tests start ends with them: a child told to die with the test's process,
and the orphans of the children it starts kept as its own, so that ctest, which ends a test
that overruns its time with all of its children, ends them too."""
import ctypes
import ctypes.util

_PR_SET_CHILD_SUBREAPER = 36

# Put before a command: it is killed when the process that started it ends (util-linux's
# setpriv sets that, then runs the command in its place; nothing runs in the forked child
# of this threaded interpreter before the exec).
DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "KILL"]


def keep_orphans():
    """Processes started by this one's children (a service a starter script leaves running)
    become this process's children when their parent ends, rather than init's."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
