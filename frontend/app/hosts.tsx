// Slots for the crash-report and feedback dialogs. They sit outside the
// application view so they still work when the view has crashed; their
// dialogs load on first use.
export function CrashReporterHost() {
  return null;
}

export function FeedbackHost() {
  return null;
}
