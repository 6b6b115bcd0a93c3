// The attributes every component and element in the templates may take
// besides its own props: the page names its parts with id, title, role and
// data-* / aria-* attributes, which fall through to the root element. With
// unknown props checked, anything else that a component does not declare (a
// misspelt prop, say) fails the type check.
export {};

declare module "vue" {
  interface AllowedComponentProps {
    id?: string;
    title?: string;
    role?: string;
    [attribute: `data${string}`]: unknown;
    [attribute: `aria${string}`]: unknown;
  }
  interface HTMLAttributes {
    [attribute: `data-${string}`]: unknown;
  }
}
