"""Python signatures for the extension's functions.

pybind11 functions are builtins: inspect.signature cannot read them and help()
calls them methods of a PyCapsule. Each public function of the extension is
therefore exported as a thin Python function that calls it, with the
signature pybind11 writes as the first line of its docstring (the argument
names and defaults the extension really takes) and the rest of that
docstring, which begins with the function's own signature line.
"""

import ast
import inspect

_BUILTIN = type(len)


def _parameters(line):
    """The parameters of pybind11's signature line 'name(a: T, b: T = 1) -> R',
    without annotations (pybind11 writes the C++ types, mostly 'object')."""
    head = line[:line.rindex(") -> ")] + ")" if ") -> " in line else line
    params = head[head.index("("):]
    tree = ast.parse(f"def f{params}: pass").body[0].args

    def make(arg, kind, default=inspect.Parameter.empty):
        return inspect.Parameter(arg.arg, kind, default=default)

    positional = tree.posonlyargs + tree.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(tree.defaults)) + [
        ast.literal_eval(d) for d in tree.defaults]
    out = [make(a, inspect.Parameter.POSITIONAL_ONLY if i < len(tree.posonlyargs)
                else inspect.Parameter.POSITIONAL_OR_KEYWORD, d)
           for i, (a, d) in enumerate(zip(positional, defaults))]
    if tree.vararg:
        out.append(make(tree.vararg, inspect.Parameter.VAR_POSITIONAL))
    for a, d in zip(tree.kwonlyargs, tree.kw_defaults):
        out.append(make(a, inspect.Parameter.KEYWORD_ONLY,
                        inspect.Parameter.empty if d is None else ast.literal_eval(d)))
    if tree.kwarg:
        out.append(make(tree.kwarg, inspect.Parameter.VAR_KEYWORD))
    return out


def wrap(function, module):
    """function (a pybind11 builtin) as a Python function of module with its
    real signature; function itself if its docstring has no signature line."""
    name = function.__name__
    first, _, rest = (function.__doc__ or "").partition("\n")
    try:
        if not first.startswith(name + "("):
            raise ValueError("no signature line")
        signature = inspect.Signature(_parameters(first))
    except (ValueError, SyntaxError):
        return function

    def wrapper(*args, **kwargs):
        return function(*args, **kwargs)

    wrapper.__name__ = wrapper.__qualname__ = name
    wrapper.__module__ = module
    wrapper.__doc__ = rest.lstrip("\n")
    wrapper.__signature__ = signature
    wrapper.__wrapped__ = function
    return wrapper


def export(extension, namespace, module):
    """Puts every public name of extension into namespace, its functions
    wrapped."""
    for name in dir(extension):
        if name.startswith("_"):
            continue
        value = getattr(extension, name)
        namespace[name] = wrap(value, module) if isinstance(value, _BUILTIN) else value
