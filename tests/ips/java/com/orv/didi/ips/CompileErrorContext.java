package com.orv.didi.ips;

public class CompileErrorContext {
}
