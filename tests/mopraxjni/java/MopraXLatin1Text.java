import com.olm.toka.jni.moprax.MopraXJNI;

import java.util.Arrays;

/**
 * Child JVM of MopraXLongTextTest: a String result of 1,073,742,824 'a' and one Latin-1
 * character, written as U+00E9 (through mopra::StrHolder getVal) and as C0 80, U+0000
 * (through mopra_StringHolder value_get). 1,073,742,825 characters: within the VM's
 * limit as Latin-1, beyond it as UTF-16. Prints one line per call: "<call> <exception
 * class> <message>" or "<call> string <length> <last character as a number>".
 * usage: MopraXLatin1Text [both] (without "both", getVal only)
 */
final class MopraXLatin1Text {
    private MopraXLatin1Text() {}

    static final int ASCII = 1_073_742_824;

    interface Call {
        String get();
    }

    static void report(String what, Call call) {
        try {
            String s = call.get();
            System.out.println(what + " string " + s.length() + " " + (int) s.charAt(s.length() - 1));
        } catch (Throwable t) {
            System.out.println(what + " " + t.getClass().getName() + " " + t.getMessage());
        }
    }

    public static void main(String[] args) {
        boolean both = args.length > 0 && args[0].equals("both");
        byte[] b = new byte[ASCII + 2];
        Arrays.fill(b, 0, ASCII, (byte) 'a');
        b[ASCII] = (byte) 0xc3;
        b[ASCII + 1] = (byte) 0xa9;
        long h = MopraXJNI.new_mopra__StrHolder();
        MopraXJNI.mopra__StrHolder_setBinVal(h, null, b, 0, b.length);
        long sh = MopraXJNI.new_mopra_StringHolder();
        if (both) {
            b[ASCII] = (byte) 0xc0;
            b[ASCII + 1] = (byte) 0x80;
            MopraXJNI.mopra_StringHolder_setBinVal(sh, null, b, 0, b.length);
        }
        b = null;  // room in the heap for one result
        report("getVal", () -> MopraXJNI.mopra__StrHolder_getVal(h, null));
        if (both) {
            report("value_get", () -> MopraXJNI.mopra_StringHolder_value_get(sh, null));
        }
        MopraXJNI.delete_mopra__StrHolder(h);
        MopraXJNI.delete_mopra_StringHolder(sh);
    }
}
