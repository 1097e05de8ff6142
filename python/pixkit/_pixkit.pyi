# Type stubs of the compiled module pixkit._pixkit.
__version__: str
PBM_OK: int
PBM_NO_INPUT: int
PBM_NOT_PNM: int
PBM_BAD_TYPE: int
PBM_TRUNCATED: int
PBM_NOT_A_NUMBER: int
PBM_BAD_NUMBER_END: int
PBM_TOO_MANY_DIGITS: int
PBM_TOO_LARGE: int

# The functions, under the signatures of their Python wrappers (one home:
# _functions.py, whose __all__ names every compiled function).
from ._functions import *
