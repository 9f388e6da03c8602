package com.orv.javab;

import java.lang.reflect.Constructor;
import java.lang.reflect.Executable;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;

/** Reflection questions of the bridge about classes, methods and fields.
 *  Argument signatures are JNI type signatures built from language values;
 *  the token "Xnull;" stands for a null object. Flag bits: 1 search the
 *  superclasses, 2 compare names with case, 4 allow widened or converted
 *  argument types, 8 do not compare the return or field type. */
public final class ReflObject {
  static final int CHECK_SUPERCLASSES = 1;
  static final int EXACTCASE = 2;
  static final int PROMOTION = 4;

  private ReflObject() {}

  // ---------------- signatures ----------------

  /** Splits a signature (without parentheses) into its type tokens. */
  static List<String> tokens(String sig) {
    List<String> out = new ArrayList<>();
    if (sig == null) return out;
    int i = 0;
    while (i < sig.length()) {
      int start = i;
      while (i < sig.length() && sig.charAt(i) == '[') i++;
      if (i >= sig.length()) break;
      char c = sig.charAt(i);
      if (c == 'L' || c == 'X') {
        int semi = sig.indexOf(';', i);
        i = semi < 0 ? sig.length() : semi + 1;
      } else {
        i++;
      }
      out.add(sig.substring(start, i));
    }
    return out;
  }

  static String descriptor(Executable e) {
    StringBuilder b = new StringBuilder("(");
    for (Class<?> p : e.getParameterTypes()) b.append(p.descriptorString());
    b.append(')');
    b.append(e instanceof Method ? ((Method) e).getReturnType().descriptorString() : "V");
    return b.toString();
  }

  private static final String WIDENING = "BSCIJFD";

  private static int primitiveCost(char from, char to, boolean promote) {
    if (from == to) return 0;
    if (!promote) return -1;
    if (from == 'Z' || to == 'Z' || from == 'C' || to == 'C') return 20;
    int f = WIDENING.indexOf(from), t = WIDENING.indexOf(to);
    if (f < 0 || t < 0) return -1;
    return t > f ? t - f : 20 + f - t;  // widening first, converting last
  }

  static Class<?> classOf(String token) {
    if (token.startsWith("L")) return ClassUtil.findClass(token.substring(1, token.length() - 1));
    return ClassUtil.findClass(token.replace('/', '.'));
  }

  /** The cost of passing a value of type arg for a parameter of type param,
   *  or -1 when it cannot be passed. */
  static int cost(String param, String arg, boolean promote) {
    if (param.equals(arg)) return 0;
    boolean paramRef = param.startsWith("L") || param.startsWith("[");
    if (arg.startsWith("X")) return paramRef ? 1 : -1;
    if (!promote) return -1;
    if (param.length() == 1) {
      if (arg.length() != 1) return -1;
      return primitiveCost(arg.charAt(0), param.charAt(0), true);
    }
    if (param.equals("Ljava/lang/Object;")) return arg.length() == 1 ? -1 : 30;
    if (arg.startsWith("[")) {
      if (!param.startsWith("[")) return -1;
      int pd = 0, ad = 0;
      while (param.charAt(pd) == '[') pd++;
      while (arg.charAt(ad) == '[') ad++;
      String pe = param.substring(pd), ae = arg.substring(ad);
      if (pd != ad) return pe.equals("Ljava/lang/Object;") && pd < ad ? 30 : -1;
      if (pe.length() == 1 && ae.length() == 1) {
        int c = primitiveCost(ae.charAt(0), pe.charAt(0), true);
        return c < 0 ? -1 : 2 + c;
      }
      if (pe.length() > 1 && ae.length() > 1) return assignable(pe, ae) ? 1 : -1;
      return -1;
    }
    if (arg.startsWith("L") && param.startsWith("L")) return assignable(param, arg) ? 1 : -1;
    return -1;
  }

  private static boolean assignable(String param, String arg) {
    Class<?> p = classOf(param), a = classOf(arg);
    return p != null && a != null && p.isAssignableFrom(a);
  }

  /** The cost of a call of e with the argument tokens, or -1. */
  static int callCost(Executable e, List<String> args, boolean promote) {
    Class<?>[] params = e.getParameterTypes();
    if (params.length != args.size()) return -1;
    int total = 0;
    for (int i = 0; i < params.length; i++) {
      int c = cost(params[i].descriptorString(), args.get(i), promote);
      if (c < 0) return -1;
      total += c;
    }
    return total;
  }

  // ---------------- lookups ----------------

  static boolean nameMatches(String have, String want, int flags) {
    return (flags & EXACTCASE) != 0 ? have.equals(want) : have.equalsIgnoreCase(want);
  }

  /** Public methods of the name, the exact-case ones first, in a fixed order. */
  static List<Method> methods(Class<?> cls, String name, int flags) {
    List<Method> out = new ArrayList<>();
    if (cls == null || name == null) return out;
    for (Method m : cls.getMethods()) {
      if (m.isBridge() || m.isSynthetic()) continue;
      if ((flags & CHECK_SUPERCLASSES) == 0 && m.getDeclaringClass() != cls) continue;
      if (nameMatches(m.getName(), name, flags)) out.add(m);
    }
    out.sort(Comparator.comparing((Method m) -> m.getName().equals(name) ? 0 : 1)
        .thenComparing(Method::getName).thenComparing(ReflObject::descriptor));
    return out;
  }

  static <E extends Executable> E best(List<E> candidates, String argSig) {
    if (argSig == null) return candidates.isEmpty() ? null : candidates.get(0);
    List<String> args = tokens(argSig);
    E best = null;
    int bestCost = Integer.MAX_VALUE;
    for (E e : candidates) {
      int c = callCost(e, args, true);
      if (c >= 0 && c < bestCost) {
        best = e;
        bestCost = c;
      }
    }
    return best;
  }

  static Method bestMethod(Class<?> cls, String name, String argSig, int flags) {
    return best(methods(cls, name, flags), argSig);
  }

  static Field field(Class<?> cls, String name, int flags) {
    if (cls == null || name == null) return null;
    Field loose = null;
    Field[] fields = cls.getFields();
    Arrays.sort(fields, Comparator.comparing(Field::getName));
    for (Field f : fields) {
      if ((flags & CHECK_SUPERCLASSES) == 0 && f.getDeclaringClass() != cls) continue;
      if (f.getName().equals(name)) return f;
      if (loose == null && (flags & EXACTCASE) == 0 && f.getName().equalsIgnoreCase(name)) loose = f;
    }
    return loose;
  }

  // ---------------- the bridge's questions ----------------

  public static int doesClassExist(String name) {
    Class<?> c = ClassUtil.findClass(name);
    if (c == null) return 0;
    return Modifier.isPublic(c.getModifiers()) ? 1 : 2;
  }

  public static int doesClassHaveMethod(Class<?> cls, String name, int flags) {
    return methods(cls, name, flags).isEmpty() ? 0 : 1;
  }

  /** 1 for an instance method, 2 for a static one, 0 for none; sig is a full
   *  method signature "(...)R" or an argument signature. */
  public static int doesClassHaveMethodAndSig(Class<?> cls, String name, String sig, int flags) {
    List<Method> ms = methods(cls, name, flags);
    Method found = null;
    if (sig != null && sig.startsWith("(")) {
      for (Method m : ms)
        if (descriptor(m).equals(sig)) {
          found = m;
          break;
        }
      if (found == null) found = best(ms, sig.substring(1, sig.indexOf(')')));
    } else {
      found = best(ms, sig);
    }
    if (found == null) return 0;
    return Modifier.isStatic(found.getModifiers()) ? 2 : 1;
  }

  public static String getSignatureByNameAndSig(Class<?> cls, String name, String argSig, int flags) {
    Method m = bestMethod(cls, name, argSig, flags);
    return m == null ? null : descriptor(m);
  }

  public static String getMethodRTNameByNameAndSig(Class<?> cls, String name, String argSig, int flags) {
    Method m = bestMethod(cls, name, argSig, flags);
    return m == null ? null : m.getReturnType().descriptorString();
  }

  public static String getMethodNameUniqueMatch(Class<?> cls, String name, int flags) {
    List<Method> ms = methods(cls, name, flags);
    return ms.isEmpty() ? null : ms.get(0).getName();
  }

  public static int doesClassHaveField(Class<?> cls, String name, int flags) {
    return field(cls, name, flags) == null ? 0 : 1;
  }

  /** 1 for an instance field, 2 for a static one, 0 when there is no field of
   *  the name and type. */
  public static int doesClassHaveFieldWithType(Class<?> cls, String name, String type, int flags) {
    Field f = field(cls, name, flags);
    if (f == null) return 0;
    if (type != null && cost(f.getType().descriptorString(), type, true) < 0) return 0;
    return Modifier.isStatic(f.getModifiers()) ? 2 : 1;
  }

  public static String getFieldNameUniqueMatch(Class<?> cls, String name, int flags) {
    Field f = field(cls, name, flags);
    return f == null ? null : f.getName();
  }

  public static String getTypeByFieldName(Class<?> cls, String name, int flags) {
    Field f = field(cls, name, flags);
    return f == null ? null : f.getType().descriptorString();
  }

  /** The field's type when a value of the given type can be stored in it. */
  public static String getTypeByFieldNameAndType(Class<?> cls, String name, String type, int flags) {
    Field f = field(cls, name, flags);
    if (f == null) return null;
    String have = f.getType().descriptorString();
    return cost(have, type, true) < 0 ? null : have;
  }

  public static int getObjectArrayDepth(Object o) {
    if (o == null) return 0;
    int d = 0;
    for (Class<?> c = o.getClass(); c.isArray(); c = c.getComponentType()) d++;
    return d;
  }

  public static int isObjectAnArray(Object o) {
    return o != null && o.getClass().isArray() ? 1 : 0;
  }

  /** The array's signature ("[[I") when its elements are of a primitive type. */
  public static String isObjectPrimitiveArray(Object o) {
    if (o == null || !o.getClass().isArray()) return null;
    Class<?> c = o.getClass();
    while (c.isArray()) c = c.getComponentType();
    return c.isPrimitive() ? o.getClass().descriptorString() : null;
  }

  static Constructor<?> bestConstructor(Class<?> cls, String argSig) {
    if (cls == null) return null;
    List<Constructor<?>> cs = new ArrayList<>(Arrays.asList(cls.getConstructors()));
    cs.sort(Comparator.comparing(ReflObject::descriptor));
    return best(cs, argSig == null ? "" : argSig);
  }
}
