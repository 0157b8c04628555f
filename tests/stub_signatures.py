"""Signatures of PyTarn as the module states them (the first lines of each
docstring) and as a stub file declares them, and the differences between
the two that matter to a caller: overloads, positional-only parameters,
keyword names, defaults, parameter and result types."""
import ast
import re

# Runtime argument types and the stub annotations that describe what their
# converters accept.
PARAMETER_TYPES = {
    "str": {"_Text", "Optional[_Text]"},
    "list[float]": {"_Floats"},
    "numpy.ndarray[numpy.float64]": {"ArrayLike"},
    "numpy.ndarray[numpy.uint8]": {"ArrayLike"},
}
# Results the module's signature calls str are None where the library gives
# no text; the stub may say so.
TEXT_RESULTS = {"str", "Optional[str]"}
RESULT_SPELLINGS = [("tuple[", "Tuple["), ("list[", "List["), ("numpy.ndarray[", "NDArray[")]
SIGNATURE_LINE = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.+)$")
UNNAMED = re.compile(r"^arg\d+$")
ENUMERATION_MEMBER = re.compile(r"^<(\w+)\.(\w+): -?\d+>$")


def plain_type(text):
    """A runtime type without its module: classes registered after their
    first use read as C++ names (Tarn::Image)."""
    text = re.sub(r"\bPyTarn\.", "", text)
    return re.sub(r"\bTarn::", "", text)


def split_top_level(text):
    parts, depth, start = [], 0, 0
    for index, char in enumerate(text):
        if char in "[<(":
            depth += 1
        elif char in "]>)":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(text[start:index].strip())
            start = index + 1
    if text.strip():
        parts.append(text[start:].strip())
    return parts


def runtime_parameter(text):
    declaration, _, default = text.partition(" = ")
    name, _, annotation = declaration.partition(": ")
    return {"name": name, "type": plain_type(annotation), "default": default or None}


def runtime_overloads(function):
    """(parameters without self, result) of each overload the module can
    reach: an overload whose parameters lead an earlier one whose remaining
    parameters all have defaults is never chosen."""
    overloads = []
    for line in (function.__doc__ or "").splitlines():
        match = SIGNATURE_LINE.match(line)
        if not match or match.group(2) == "*args, **kwargs":
            continue
        parameters = [runtime_parameter(p) for p in split_top_level(match.group(2))]
        if parameters and parameters[0]["name"] == "self":
            parameters = parameters[1:]
        overloads.append((parameters, plain_type(match.group(3))))
    reachable = []
    for parameters, result in overloads:
        shadowed = any(
            earlier[: len(parameters)] == parameters and all(p["default"] for p in earlier[len(parameters):])
            for earlier, _ in reachable
        )
        if not shadowed:
            reachable.append((parameters, result))
    return reachable


def stub_text(node, source):
    return re.sub(r"\s+", " ", ast.get_source_segment(source, node)) if node is not None else None


def stub_overloads(definitions, source, is_method):
    """(parameters, result, is_static) of each stub definition of one name."""
    overloads = []
    for definition in definitions:
        args = definition.args
        is_static = any(getattr(d, "id", None) == "staticmethod" for d in definition.decorator_list)
        positional = [(a, True) for a in args.posonlyargs] + [(a, False) for a in args.args]
        defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
        parameters = [
            {"name": arg.arg, "positional_only": only, "type": stub_text(arg.annotation, source),
             "default": stub_text(default, source)}
            for (arg, only), default in zip(positional, defaults)
        ]
        parameters += [
            {"name": arg.arg, "positional_only": False, "type": stub_text(arg.annotation, source),
             "default": stub_text(default, source)}
            for arg, default in zip(args.kwonlyargs, args.kw_defaults)
        ]
        if is_method and not is_static:
            parameters = parameters[1:]
        overloads.append((parameters, stub_text(definition.returns, source), is_static))
    return overloads


def property_type(runtime_property):
    """The getter's result; its docstring reads "(self: Class) -> type"."""
    return plain_type(runtime_property.fget.__doc__.strip().rpartition(" -> ")[2])


def stub_attribute_type(node, source):
    """The type of an attribute (`name: type`) or a property (its getter's result)."""
    if isinstance(node, ast.AnnAssign):
        return stub_text(node.annotation, source)
    return stub_text(getattr(node, "returns", None), source)


def definitions_by_name(body):
    found = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            found.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.AnnAssign):
            found.setdefault(node.target.id, []).append(node)
    return found


def expected_result(runtime_result):
    for runtime_spelling, stub_spelling in RESULT_SPELLINGS:
        runtime_result = runtime_result.replace(runtime_spelling, stub_spelling)
    return runtime_result


def expected_default(runtime_default):
    """A member default is spelled as the member; other objects are `...`."""
    if runtime_default is None:
        return None
    member = ENUMERATION_MEMBER.match(runtime_default)
    if member:
        return "%s.%s" % member.groups()
    return "..." if runtime_default.startswith("<") else runtime_default


def parameter_mismatches(runtime, stub):
    if UNNAMED.match(runtime["name"]):
        if not stub["positional_only"]:
            yield "%s: unnamed in the module, so positional-only" % stub["name"]
    elif stub["name"] != runtime["name"] or stub["positional_only"]:
        yield "%s: the module takes it by keyword as %r" % (stub["name"], runtime["name"])
    allowed = PARAMETER_TYPES.get(runtime["type"], {runtime["type"]})
    if stub["type"] not in allowed:
        yield "%s: type %s, the module takes %s" % (stub["name"], stub["type"], runtime["type"])
    if stub["default"] != expected_default(runtime["default"]):
        yield "%s: default %s, the module's %s" % (stub["name"], stub["default"], runtime["default"])


def signature_mismatches(runtime_function, stub_definitions, source, is_method, runtime_is_static=False):
    runtime = runtime_overloads(runtime_function)
    stub = stub_overloads(stub_definitions, source, is_method)
    if len(runtime) != len(stub):
        yield "%d overloads in the stub, %d reachable in the module" % (len(stub), len(runtime))
        return
    for (runtime_parameters, runtime_result), (stub_parameters, stub_result, stub_static) in zip(runtime, stub):
        if is_method and stub_static != runtime_is_static:
            yield "static in one and not the other"
        if len(runtime_parameters) != len(stub_parameters):
            yield "parameters %s, the module's %s" % ([p["name"] for p in stub_parameters],
                                                       [p["name"] for p in runtime_parameters])
            continue
        for runtime_parameter_, stub_parameter in zip(runtime_parameters, stub_parameters):
            yield from parameter_mismatches(runtime_parameter_, stub_parameter)
        expected = TEXT_RESULTS if runtime_result == "str" else {expected_result(runtime_result)}
        if stub_result not in expected:
            yield "result %s, the module's %s" % (stub_result, runtime_result)
