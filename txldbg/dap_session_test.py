#!/usr/bin/python3
"""A DAP client of our own: runs txldbg --dap sessions over a pipe and checks
every message that comes back against the protocol's message shapes.

Usage: dap_session_test.py TXLDBG

The shapes below are the parts of the Debug Adapter Protocol's JSON schema
for the messages this adapter sends (required fields and their types).
When TXL_DAP_SCHEMA names the protocol's published debugProtocol.json, each
message is also checked against its definition there.
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile

import jsonschema

TIMEOUT = 20  # seconds a reply may take; a session takes well under one

INT, STR, BOOL = {"type": "integer"}, {"type": "string"}, {"type": "boolean"}


def obj(required, **props):
    return {"type": "object", "required": required, "properties": props}


SOURCE = obj([], name=STR, path=STR)
MESSAGE = obj(["seq", "type"], seq=INT, type={"enum": ["request", "response", "event"]})
RESPONSE = obj(["seq", "type", "request_seq", "success", "command"], request_seq=INT, success=BOOL,
               command=STR, message=STR)
EVENT = obj(["seq", "type", "event"], event=STR)
ERROR_BODY = obj(["error"], error=obj(["id", "format"], id=INT, format=STR))
# Bodies of successful responses, by command.
RESPONSE_BODIES = {
    "initialize": obj([], supportsConfigurationDoneRequest=BOOL, supportsSetVariable=BOOL),
    "setBreakpoints": obj(["breakpoints"], breakpoints={
        "type": "array", "items": obj(["verified"], verified=BOOL, line=INT, message=STR, source=SOURCE)}),
    "threads": obj(["threads"], threads={"type": "array", "items": obj(["id", "name"], id=INT, name=STR)}),
    "stackTrace": obj(["stackFrames"], totalFrames=INT, stackFrames={
        "type": "array",
        "items": obj(["id", "name", "line", "column"], id=INT, name=STR, line=INT, column=INT, source=SOURCE)}),
    "scopes": obj(["scopes"], scopes={"type": "array", "items": obj(
        ["name", "variablesReference", "expensive"], name=STR, variablesReference=INT, expensive=BOOL,
        indexedVariables=INT)}),
    "variables": obj(["variables"], variables={"type": "array", "items": obj(
        ["name", "value", "variablesReference"], name=STR, value=STR, variablesReference=INT)}),
    "setVariable": obj(["value"], value=STR),
    "evaluate": obj(["result", "variablesReference"], result=STR, variablesReference=INT),
    "continue": obj([], allThreadsContinued=BOOL),
}
EVENT_BODIES = {
    "initialized": {},
    "stopped": obj(["reason"], reason=STR, threadId=INT, allThreadsStopped=BOOL, description=STR),
    "output": obj(["output"], output=STR, category=STR),
    "terminated": {},
}


def capitalised(name):
    return name[0].upper() + name[1:]


class Published:
    """The protocol's own schema, when one is given."""

    def __init__(self, path):
        self.schema = None
        if path:
            with open(path, encoding="utf-8") as f:
                self.schema = json.load(f)

    def check(self, message):
        if self.schema is None:
            return
        if message["type"] == "response" and not message["success"]:
            name = "ErrorResponse"
        elif message["type"] == "response":
            name = capitalised(message["command"]) + "Response"
        else:
            name = capitalised(message["event"]) + "Event"
        if name not in self.schema["definitions"]:
            return
        jsonschema.validate(message, {"$ref": "#/definitions/" + name, "definitions": self.schema["definitions"]})


def check_message(message, published):
    jsonschema.validate(message, MESSAGE)
    if message["type"] == "response":
        jsonschema.validate(message, RESPONSE)
        body = message.get("body", {})
        if not message["success"]:
            jsonschema.validate(body, ERROR_BODY)
        elif message["command"] in RESPONSE_BODIES:
            jsonschema.validate(body, RESPONSE_BODIES[message["command"]])
    elif message["type"] == "event":
        jsonschema.validate(message, EVENT)
        assert message["event"] in EVENT_BODIES, message
        jsonschema.validate(message.get("body", {}), EVENT_BODIES[message["event"]])
    else:
        raise AssertionError("an adapter sends no requests here: %r" % message)
    published.check(message)


class Adapter:
    def __init__(self, txldbg, published):
        self.proc = subprocess.Popen([txldbg, "--dap"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.published = published
        self.seq = 1
        self.last_seq = 0
        self.buffer = b""
        self.events = []

    def send_raw(self, body):
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def request(self, command, **arguments):
        seq = self.seq
        self.seq += 1
        self.send_raw(json.dumps({"seq": seq, "type": "request", "command": command,
                                  "arguments": arguments}).encode())
        return seq

    def _read(self):
        while b"\r\n\r\n" not in self.buffer:
            self._more()
        header, rest = self.buffer.split(b"\r\n\r\n", 1)
        fields = dict(line.split(b": ", 1) for line in header.split(b"\r\n"))
        length = int(fields[b"Content-Length"])
        while len(rest) < length:
            self.buffer = header + b"\r\n\r\n" + rest
            self._more()
            header, rest = self.buffer.split(b"\r\n\r\n", 1)
        self.buffer = rest[length:]
        message = json.loads(rest[:length])
        check_message(message, self.published)
        assert message["seq"] > self.last_seq, "seq must rise: %r" % message
        self.last_seq = message["seq"]
        return message

    def _more(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], TIMEOUT)
        assert ready, "no answer from txldbg within %d s" % TIMEOUT
        data = os.read(self.proc.stdout.fileno(), 65536)
        assert data, "txldbg closed its output"
        self.buffer += data

    def response(self, seq, success=True):
        while True:
            m = self._read()
            if m["type"] == "event":
                self.events.append(m)
                continue
            assert m["request_seq"] == seq, m
            assert m["success"] == success, m
            return m

    def call(self, command, **arguments):
        return self.response(self.request(command, **arguments)).get("body", {})

    def refused(self, command, **arguments):
        return self.response(self.request(command, **arguments), success=False)["message"]

    def event(self, name):
        while True:
            while self.events:
                e = self.events.pop(0)
                if e["event"] == name:
                    return e.get("body", {})
                assert e["event"] == "output", "expected %s, got %r" % (name, e)
            self.events.append(self._read())

    def close(self):
        self.call("disconnect")
        self.proc.stdin.close()
        assert self.proc.wait(TIMEOUT) == 0


def places(adapter, thread=1):
    frames = adapter.call("stackTrace", threadId=thread)["stackFrames"]
    return ["%s:%d" % (f["source"]["name"], f["line"]) for f in frames]


def stopped(adapter, reason, place):
    body = adapter.event("stopped")
    assert body["reason"] == reason and body["threadId"] == 1, body
    assert places(adapter)[0] == place, (places(adapter), place)


def start(adapter, program, breakpoints=None, stop_on_entry=False):
    caps = adapter.call("initialize", adapterID="txl", linesStartAt1=True, columnsStartAt1=True)
    assert caps["supportsConfigurationDoneRequest"] is True
    adapter.call("launch", program=program, channel=1, stopOnEntry=stop_on_entry)
    adapter.event("initialized")
    answers = {}
    for path, lines in (breakpoints or {}).items():
        answers[path] = adapter.call("setBreakpoints", source={"path": path},
                                     breakpoints=[{"line": n} for n in lines])["breakpoints"]
    adapter.call("configurationDone")
    return answers


def session(txldbg, folder, published):
    a = Adapter(txldbg, published)
    prog, sub = os.path.join(folder, "prog.txl"), os.path.join(folder, "sub.txl")
    answers = start(a, prog, {sub: [6, 40]}, stop_on_entry=True)
    assert answers[sub][0]["verified"] is True and answers[sub][0]["line"] == 6, answers
    assert answers[sub][1]["verified"] is False, answers
    stopped(a, "entry", "prog.txl:1")
    assert [t["id"] for t in a.call("threads")["threads"]] == [1, 2, 3, 4]
    a.call("continue", threadId=1)
    stopped(a, "breakpoint", "sub.txl:6")
    assert places(a) == ["sub.txl:6", "sub.txl:3", "prog.txl:2"], places(a)
    scope = a.call("scopes", frameId=1000)["scopes"][0]
    assert scope["name"] == "Registers" and scope["indexedVariables"] == 2048, scope
    regs = a.call("variables", variablesReference=scope["variablesReference"], filter="indexed", start=9, count=2)
    assert [(v["name"], v["value"]) for v in regs["variables"]] == [("R[10]", "2"), ("R[11]", "0")], regs
    assert a.call("setVariable", variablesReference=1, name="R[10]", value="5")["value"] == "5"
    a.call("stepOut", threadId=1)
    stopped(a, "step", "sub.txl:4")
    a.call("next", threadId=1)
    stopped(a, "step", "prog.txl:3")
    a.call("stepIn", threadId=1)
    stopped(a, "step", "prog.txl:4")
    assert a.call("evaluate", expression="R[11]", context="watch")["result"] == "105"
    a.call("continue", threadId=1)
    assert a.event("output")["output"] == "Channel 1 halted at prog.txl:4.\n"
    a.event("terminated")
    a.close()


def bad_input(txldbg, folder, published):
    a = Adapter(txldbg, published)
    a.call("initialize", adapterID="txl")
    assert a.refused("launch") == 'launch needs "program": a .txl or .txc file'
    assert a.refused("launch", program=os.path.join(folder, "none.txl")).startswith("cannot read ")
    assert a.refused("stackTrace", threadId=1) == "no program launched"
    assert a.refused("frobnicate") == 'unknown request "frobnicate"'
    assert a.refused("launch", program=5).startswith("bad arguments: ")
    a.send_raw(b"{not json")
    assert a.event("output")["output"] == "txldbg: a message that is no JSON object was ignored\n"
    start(a, os.path.join(folder, "fault.txl"))
    out = a.event("output")
    assert out == {"category": "stderr",
                   "output": "Channel 1 faulted: 3 (register number out of range) at fault.txl:2.\n"}, out
    a.event("terminated")
    assert a.refused("stackTrace", threadId=9) == "no thread 9 (the channels are threads 1..4)"
    a.close()


def waiting_then_paused(txldbg, folder, published):
    a = Adapter(txldbg, published)
    start(a, os.path.join(folder, "loop.txl"))
    a.call("pause", threadId=1)
    body = a.event("stopped")
    assert body["reason"] == "pause" and body["threadId"] == 1, body
    assert places(a)[0] in ("loop.txl:2", "loop.txl:3"), places(a)
    a.close()


def main():
    txldbg = sys.argv[1]
    published = Published(os.environ.get("TXL_DAP_SCHEMA"))
    folder = tempfile.mkdtemp(prefix="txldbg-dap-")
    try:
        files = {
            "prog.txl": 'R[10] = 1\nGOSUB DOUBLE\nR[11] = R[10]\nSTOP\nINCLUDE "sub.txl"\n',
            "sub.txl": "DOUBLE:\n  R[10] = R[10] * 2\n  GOSUB ADD\n  RETURN\nADD:\n  R[10] = R[10] + 100\n"
                       "  RETURN\n",
            "fault.txl": "R[20] = 3000\nR[R[20]] = 1\n",
            "loop.txl": "LOOP:\n  R[10] = R[10] + 1\n  GOTO LOOP\n",
        }
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="ascii") as f:
                f.write(text)
        for test in (session, bad_input, waiting_then_paused):
            test(txldbg, folder, published)
            print("ok", test.__name__)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
